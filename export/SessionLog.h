#pragma once
// The session log (--log FILE): one line per history slot (export/LogLine.h), appended when the
// measurement leaves the slot. The file holds whole lines only: a line cut short by a full disk
// is taken back, and a last line without its line end found at the start (a crash, a power
// cut) is cut away and said once. What is written reaches the disk within TLogSyncer's interval.

#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "export/LogLine.h"
#include "export/LogSyncer.h"
#include "platform/base/Diagnostic.h"
#include "platform/base/Result.h"
#include "sample/history/RecData.h"

namespace vx {

class TSessionLog {
 public:
  static constexpr const char* kHeader = kLogHeader;
  // Lines kept while the log cannot be written: a day of 500 ms ticks and some.
  static constexpr size_t kBacklogLimit = 180'000;
  // Backlog lines written per call, so that catching up never stalls the window.
  static constexpr size_t kBatchLines = 2'000;

  // Opens FILE for appending, creating it when missing; an existing file keeps its whole lines.
  // "-" is the inherited standard output, used as it is (never made non-blocking). A FIFO or
  // device is opened without waiting; a FIFO without a reader yet is opened once one comes.
  // The error names the path and the reason. What the log has to tell the user later (a write
  // failing, a rotation followed, a fragment cut away) goes to `diagnostics`.
  static TResult<std::unique_ptr<TSessionLog>> Open(
      const QString& path, TDiagnosticSink diagnostics = StandardErrorSink(),
      TLogSyncer::TOptions sync = {});

  ~TSessionLog();
  TSessionLog(const TSessionLog&) = delete;
  TSessionLog& operator=(const TSessionLog&) = delete;

  // Called once, on the writing thread, when the log is standard output and its reader has gone
  // (a closed pipe, a hung-up terminal): no line is written after that. Without it the log says
  // so once through its diagnostics.
  void SetReaderGone(std::function<void()> callback) { readerGoneCallback_ = std::move(callback); }

  // Appends the slot as one whole line; utcOffsetSeconds is the offset in force at its Stamp.
  // The same slot handed over twice in a row (a stop and then the window closing) is written
  // once. A line that cannot be written now waits in the backlog, in order.
  void Append(const TRecData& slot, int utcOffsetSeconds);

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
  static std::string FormatLine(const TRecData& slot, int utcOffsetSeconds) {
    return FormatLogLine(slot, utcOffsetSeconds);
  }

  const QString& Path() const { return path_; }

 private:
  enum class TKind { File, Stream, Inherited };
  enum class TWrite { Done, Later, Failed };

  TSessionLog(QString path, int fd, TKind kind, TDiagnosticSink diagnostics,
              TLogSyncer::TOptions sync);
  void Enqueue(std::string line);
  bool Ready();
  bool Reopen(bool rotated);
  void CutFragment();
  void Disconnect();
  void WatchForSync(int fd);
  TWrite WriteLine(const std::string& line);
  void ReaderGone();
  void Failed(int errorCode);
  void Say(TSeverity severity, const QString& text);

  QString path_;
  int fd_;  // -1 while a FIFO has no reader, or after the file went away and is not made again
  TKind kind_;
  bool needHeader_ = false;  // the file is new or empty: the header goes first
  // Bytes of the next line (the header or the backlog's first) already written: a stream cannot
  // take them back, so exactly the rest follows.
  size_t partial_ = 0;
  long long size_ = 0;    // where the file's last whole line ends, as far as we wrote it
  bool failing_ = false;  // a failure was reported and writing has not worked since
  bool readerGone_ = false;
  bool syncFailed_ = false;  // a failed sync was reported
  size_t backlogLimit_ = kBacklogLimit;
  size_t batchLines_ = kBatchLines;
  size_t dropped_ = 0;  // lines dropped from the full backlog and not yet reported
  bool hasLast_ = false;
  TRecData last_{};
  std::deque<std::string> backlog_;
  TDiagnosticSink diagnostics_;
  std::function<void()> readerGoneCallback_;
  std::shared_ptr<const TOwnedFd> syncFd_;  // the open file, for the syncer; null: nothing to sync
  TLogSyncer syncer_;                       // last: its thread ends before the members above go
};

}  // namespace vx
