#pragma once
// The log window's source over the log reader: a set of session logs opened on a thread of its
// own (the window draws the progress meanwhile), then queried from the reader's summaries, and
// followed as it grows when the window asks.

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "logread/LogSet.h"
#include "logview/LogSource.h"

namespace vx {

class TLogSetSource final : public ILogSource {
 public:
  // Starts reading at once. onError (user-interface thread) hears when the set cannot be read
  // after all (a file that is no session log, a read error), with the file named.
  TLogSetSource(std::vector<std::filesystem::path> files,
                std::function<void(const QString& error)> onError,
                logread::TOpenOptions options = logread::DefaultOpenOptions());
  ~TLogSetSource() override;

  TLogSpan Span() const override;
  std::uint64_t Revision() const override;
  double Progress() const override;
  std::vector<TEnvelopeColumn> Envelope(std::int64_t fromMs, std::int64_t toMs,
                                        int columns) const override;
  std::vector<TLogPoll> Polls(std::int64_t fromMs, std::int64_t toMs,
                              std::size_t limit) const override;
  TRangeStatistics Statistics(std::int64_t fromMs, std::int64_t toMs) const override;
  TSkippedLines Skipped() const override;
  std::vector<QString> Files() const override;
  TResult<void> RawLines(std::int64_t fromMs, std::int64_t toMs,
                         const TLineSink& sink) const override;
  void SetFollow(bool on) override;

  // The set once it is read; null before (and after an error).
  const logread::TLogSet* Set() const { return set_.get(); }

 private:
  // Takes the set when the reading thread is done, and follows the files while asked to; the
  // window's polling drives both.
  void Settle() const;

  std::vector<std::filesystem::path> given_;
  std::function<void(const QString&)> onError_;
  mutable std::unique_ptr<logread::TOpenTask> task_;
  mutable std::unique_ptr<logread::TLogSet> set_;
  mutable std::uint64_t revision_ = 0;
  mutable std::int64_t lastRefreshMs_ = 0;
  bool follow_ = false;
};

// Whether the file starts as a session log (the header or a poll), read without the index: the
// window refuses another file at once, naming it. Reads .gz files through zlib.
TResult<void> CheckSessionLog(const std::filesystem::path& file);

}  // namespace vx
