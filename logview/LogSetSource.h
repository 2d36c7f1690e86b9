#pragma once
// The log window's source over the log reader: a set of session logs opened on a thread of its
// own (the window draws the progress and the part read meanwhile), then queried from the
// reader's summaries, and followed as it grows when the window asks. Whatever needs the polls
// themselves (a range under a minute a column, the cursor's poll, the ends of the statistics)
// is answered at once from what is in hand and read on a thread of its own; Revision() grows
// when it is there, and the window asks again.

#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "logread/LogSet.h"
#include "logview/LatestJobs.h"
#include "logview/LogSource.h"
#include "logview/PreservationFigures.h"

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
  std::vector<TEnvelopeColumn> Envelope(const std::vector<std::int64_t>& edges) const override;
  std::vector<TLogPoll> Polls(std::int64_t fromMs, std::int64_t toMs,
                              std::size_t limit) const override;
  TRangeStatistics Statistics(std::int64_t fromMs, std::int64_t toMs) const override;
  std::vector<TPollGap> Gaps(std::int64_t fromMs, std::int64_t toMs) const override;
  TSkippedLines Skipped() const override;
  std::vector<QString> Files() const override;
  TResult<void> RawLines(std::int64_t fromMs, std::int64_t toMs,
                         const TLineSink& sink) const override;
  void SetFollow(bool on) override;

  // The set once it is read; null before (and after an error).
  const logread::TLogSet* Set() const { return set_.get(); }
  // Nothing is being read for an answer given from what was in hand (for tests and the bench:
  // once true, the answers are exact until the view or the files change).
  bool Settled() const { return jobs_->Idle(); }
  // The memory of what the first open has read so far (for the bench); 0 once the set is there.
  std::size_t PreviewBytes() const { return task_ ? task_->Preview().MemoryBytes() : 0; }

 private:
  // Takes the set when the reading thread is done, and follows the files while asked to; the
  // window's polling drives both.
  void Settle() const;
  // Has the polls of [fromMs, toMs) read and kept on the reading thread.
  void AskPolls(std::int64_t fromMs, std::int64_t toMs) const;
  // Reads the next stretch of the preservation figures' polls on the reading thread, and posts
  // itself again until the range asked last is read; true when that made the answer.
  bool PreservationStep() const;

  struct TExact {
    std::int64_t FromMs = 0;
    std::int64_t ToMs = 0;
    TRangeStatistics Statistics;
  };

  std::vector<std::filesystem::path> given_;
  std::function<void(const QString&)> onError_;
  mutable std::unique_ptr<logread::TOpenTask> task_;
  mutable std::unique_ptr<logread::TLogSet> set_;
  mutable std::uint64_t revision_ = 0;
  mutable std::atomic<std::uint64_t> readRevision_{0};  // answers the reading thread completed
  mutable std::int64_t lastRefreshMs_ = 0;
  bool follow_ = false;
  mutable std::mutex exactMutex_;
  mutable std::optional<TExact> exact_;  // the statistics read last, for the range asked
  // The preservation figures of [FromMs, DoneMs), read a stretch at a time up to ToMs (the range
  // asked last), so that a year's range holds up the other jobs for a stretch at most. Read and
  // extended on the reading thread only; the range asked and the answer under exactMutex_.
  struct TPreservationWork {
    std::int64_t FromMs = 0;
    std::int64_t DoneMs = 0;
    TPreservationFigures Figures;
  };
  struct TPreservationAnswer {
    std::int64_t FromMs = 0;
    std::int64_t ToMs = 0;
    TPreservationStatistics Figures;
  };
  mutable std::optional<TPreservationWork> work_;  // the reading thread's
  mutable std::int64_t wantedFromMs_ = 0;
  mutable std::int64_t wantedToMs_ = 0;
  mutable bool preservationPosted_ = false;
  mutable bool workStale_ = false;  // the files changed under polls already read
  mutable std::optional<TPreservationAnswer> preservation_;
  // The stretches inside minutes whose polls were read, by the minute's start.
  mutable std::map<std::int64_t, std::vector<TPollGap>> inMinutes_;
  // Last: stopped before the set it reads goes.
  mutable std::unique_ptr<TLatestJobs> jobs_;
};

// Whether the file starts as a session log (the header or a poll), read without the index: the
// window refuses another file at once, naming it. Reads .gz files through zlib.
TResult<void> CheckSessionLog(const std::filesystem::path& file);

}  // namespace vx
