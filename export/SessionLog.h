#pragma once
// The session log (--log FILE): one line per history slot, appended when the measurement leaves
// the slot, in the same form in every locale:
//   time,rh_percent,temperature_c,dewpoint_c
//   2026-12-15T14:03:07.500+01:00,45.25,21.5,8.125
// Times are ISO 8601 local time with the UTC offset; values are the shortest text that reads
// back to the stored double, with an empty field for an absent value. LF line ends, UTF-8.

#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "app/history/RecData.h"

namespace vx {

class TSessionLog {
 public:
  using TErrorReporter = std::function<void(const QString& text)>;

  static constexpr const char* kHeader = "time,rh_percent,temperature_c,dewpoint_c";
  // Lines kept while the log cannot be written: a day of 500 ms ticks and some.
  static constexpr size_t kBacklogLimit = 180'000;
  // Backlog lines written per call, so that catching up never stalls the window.
  static constexpr size_t kBatchLines = 2'000;

  // Opens FILE for appending, creating it when missing; an existing file keeps its lines.
  // "-" is the inherited standard output, used as it is (never made non-blocking). A FIFO or
  // device is opened without waiting; a FIFO without a reader yet is opened once one comes.
  // Returns nullptr and sets *error (the path and the reason) when it cannot be opened.
  static std::unique_ptr<TSessionLog> Open(const QString& path, QString* error);

  ~TSessionLog();
  TSessionLog(const TSessionLog&) = delete;
  TSessionLog& operator=(const TSessionLog&) = delete;

  // Called with the path and the reason when writing starts to fail (again after it worked),
  // and with the count of lines dropped from a full backlog. Logging goes on trying.
  void SetErrorReporter(TErrorReporter reporter) { reporter_ = std::move(reporter); }
  // Notes that need no answer (the file was rotated away and made anew); standard error when
  // not set.
  void SetNoticeSink(TErrorReporter sink) { notice_ = std::move(sink); }

  // Appends the slot as one whole line. The same slot handed over twice in a row (a stop and
  // then the window closing) is written once. A line that cannot be written now waits in the
  // backlog, in order.
  void Append(const TRecData& slot);

  // Writes what waits in the backlog, at most kBatchLines lines; call it on every tick.
  void Flush();

  // Lines waiting to be written.
  size_t Backlog() const { return backlog_.size(); }

  // Tests make the bounds small; the program keeps the constants above.
  void SetBacklogBounds(size_t limit, size_t batchLines) {
    backlogLimit_ = limit;
    batchLines_ = batchLines;
  }

  // The line for a slot, without its LF.
  static std::string FormatLine(const TRecData& slot);

  const QString& Path() const { return path_; }

 private:
  enum class TKind { File, Stream, Inherited };
  enum class TWrite { Done, Later, Failed };

  TSessionLog(QString path, int fd, TKind kind);
  void Enqueue(std::string line);
  bool Ready();
  bool Reopen(bool rotated);
  void Disconnect();
  TWrite WriteLine(const std::string& line);
  void Failed(int errorCode);
  void Report(const QString& text);
  void Notice(const QString& text);

  QString path_;
  int fd_;  // -1 while a FIFO has no reader, or after the file went away and is not made again
  TKind kind_;
  bool needHeader_ = false;   // the file is new or empty: the header goes first
  bool needNewline_ = false;  // the file ends inside a line: end it before ours
  long long size_ = 0;        // the file's size after our last write, to notice a truncation
  bool failing_ = false;      // a failure was reported and writing has not worked since
  size_t backlogLimit_ = kBacklogLimit;
  size_t batchLines_ = kBatchLines;
  size_t dropped_ = 0;  // lines dropped from the full backlog and not yet reported
  bool hasLast_ = false;
  TRecData last_{};
  std::deque<std::string> backlog_;
  TErrorReporter reporter_;
  TErrorReporter notice_;
};

}  // namespace vx
