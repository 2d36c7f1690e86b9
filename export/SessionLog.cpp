#include "export/SessionLog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <utility>

// Writing on the calling (user-interface) thread on purpose: one write(2) of a line under 100
// bytes every 500 ms only copies into the page cache, a few microseconds. A writer thread with
// a queue would keep lines in memory that a killed program loses, and would need its own error
// path back to the window; the direct write hands each line to the kernel before Append returns.
// The sync to the disk, which can block for as long as the disk likes, runs on TLogSyncer's
// thread.
//
// Whole lines only. A line that cannot be written now (a full disk, a FIFO whose reader is slow)
// waits in memory and goes out, in order, as soon as writing works again. Each line is one
// write(2) on an O_APPEND descriptor. When a write stops inside a line, the file is cut back
// with ftruncate to the end of the last whole line (a length we know) and the line stays in
// the backlog; where nothing can be taken back (a pipe, a terminal, a failing ftruncate),
// exactly the missing bytes follow later. A fragment is never ended with a line feed: that
// would turn "…,22.47,10" into a record.
//
// The file is ours. O_APPEND keeps another program's appends from overwriting ours, but a cut
// back to our length could take bytes another writer added in that instant: point one writer
// at a log.

namespace vx {

static_assert(TSessionLog::kBacklogLimit >= 24 * 3600 * 2, "a day of 500 ms ticks must fit");

namespace {

QString ErrorText(const QString& path, int errorCode) {
  return QStringLiteral("Session log \"%1\": %2").arg(path, qt_error_string(errorCode));
}

bool SameBits(const TRecData& a, const TRecData& b) {
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  return bits(a.Temp) == bits(b.Temp) && bits(a.RH) == bits(b.RH) && bits(a.DP) == bits(b.DP) &&
         bits(a.Stamp) == bits(b.Stamp);
}

// Where the last whole line of a file of the given size ends: just after its last LF, or 0.
// What follows (a line without its end, the NUL bytes a power cut can leave) is a fragment.
// Unreadable counts as whole.
off_t EndOfLastLine(const QByteArray& nativePath, off_t size) {
  const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return size;
  char buf[4096];
  off_t end = size;
  while (end > 0) {
    const off_t from = end > off_t{sizeof buf} ? end - off_t{sizeof buf} : 0;
    const ssize_t n = ::pread(fd, buf, static_cast<size_t>(end - from), from);
    if (n != end - from) {
      end = size;
      break;
    }
    off_t i = n;
    while (i > 0 && buf[i - 1] != '\n') --i;
    if (i > 0) {
      end = from + i;
      break;
    }
    end = from;
  }
  ::close(fd);
  return end;
}

}  // namespace

TResult<std::unique_ptr<TSessionLog>> TSessionLog::Open(const QString& path,
                                                        TDiagnosticSink diagnostics,
                                                        TLogSyncer::TOptions sync) {
  if (path == QStringLiteral("-")) {
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0) {
      return TError{ErrorText(QStringLiteral("standard output"), errno)};
    }
    std::unique_ptr<TSessionLog> log(new TSessionLog(path, STDOUT_FILENO, TKind::Inherited,
                                                     std::move(diagnostics), std::move(sync)));
    log->needHeader_ = !S_ISREG(st.st_mode) || st.st_size == 0;
    if (S_ISREG(st.st_mode)) log->WatchForSync(STDOUT_FILENO);
    return log;
  }
  // The constructor is private; the pointer is owned from the moment it exists.
  std::unique_ptr<TSessionLog> log(
      new TSessionLog(path, -1, TKind::File, std::move(diagnostics), std::move(sync)));
  if (log->Reopen(false)) return log;
  const int code = errno;
  struct stat st {};
  if (code == ENXIO && ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
      S_ISFIFO(st.st_mode)) {
    log->kind_ = TKind::Stream;  // no reader yet: opened at a later write
    return log;
  }
  return TError{ErrorText(path, code)};
}

TSessionLog::TSessionLog(QString path, int fd, TKind kind, TDiagnosticSink diagnostics,
                         TLogSyncer::TOptions sync)
    : path_(std::move(path)),
      fd_(fd),
      kind_(kind),
      diagnostics_(std::move(diagnostics)),
      syncer_(std::move(sync)) {}

TSessionLog::~TSessionLog() {
  // What still waits gets a last chance; what cannot be written now is said, not hidden.
  for (size_t before = SIZE_MAX; !backlog_.empty() && backlog_.size() < before;) {
    before = backlog_.size();
    Flush();
  }
  if (!backlog_.empty()) {
    Say(TSeverity::Error, QStringLiteral("Session log \"%1\": %2 lines could not be written")
                              .arg(path_)
                              .arg(backlog_.size()));
  }
  if (fd_ >= 0 && kind_ != TKind::Inherited) ::close(fd_);
  if (const int code = syncer_.Stop(); code != 0 && !syncFailed_) {
    Say(TSeverity::Error, QStringLiteral("Session log \"%1\": the disk did not take the last "
                                         "lines: %2")
                              .arg(path_, qt_error_string(code)));
  }
}

void TSessionLog::Append(const TRecData& slot, int utcOffsetSeconds) {
  if (readerGone_) return;
  if (hasLast_ && SameBits(slot, last_)) return;
  hasLast_ = true;
  last_ = slot;
  Enqueue(FormatLogLine(slot, utcOffsetSeconds));
  Flush();
}

void TSessionLog::Enqueue(std::string line) {
  backlog_.push_back(std::move(line));
  if (backlog_.size() <= backlogLimit_) return;
  // The oldest line goes, unless a stream already has its first bytes: then it must be ended.
  if (partial_ > 0 && !needHeader_) {
    backlog_.erase(backlog_.begin() + 1);
  } else {
    backlog_.pop_front();
  }
  if (dropped_++ == 0) {
    Say(TSeverity::Error,
        QStringLiteral("Session log \"%1\": it could not be written for too long; the oldest "
                       "waiting lines are being dropped")
            .arg(path_));
  }
}

void TSessionLog::Flush() {
  if (const int code = syncer_.TakeError(); code != 0 && !syncFailed_) {
    syncFailed_ = true;  // said once: a broken disk would say it every interval
    Say(TSeverity::Error, QStringLiteral("Session log \"%1\": the disk did not take its lines: %2")
                              .arg(path_, qt_error_string(code)));
  }
  for (size_t written = 0; !backlog_.empty() && written < batchLines_; ++written) {
    if (!Ready()) return;
    if (needHeader_) {
      if (WriteLine(kHeader) != TWrite::Done) return;
      needHeader_ = false;
    }
    if (WriteLine(backlog_.front()) != TWrite::Done) return;
    backlog_.pop_front();
  }
  if (!backlog_.empty()) return;
  failing_ = false;  // caught up: a new failure is news again
  if (dropped_ > 0) {
    Say(TSeverity::Error, QStringLiteral("Session log \"%1\": %2 lines were dropped while it "
                                         "could not be written")
                              .arg(path_)
                              .arg(std::exchange(dropped_, 0)));
  }
}

bool TSessionLog::Ready() {
  if (readerGone_) return false;
  if (kind_ == TKind::Inherited) {
    // Shared with the shell, so never made non-blocking: ask before writing instead. A reader
    // gone shows as POLLERR (a pipe) or POLLHUP (a terminal); an invalid descriptor counts as
    // ready, for the write to name the error.
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || p.revents == 0) return false;
    if ((p.revents & (POLLERR | POLLHUP)) != 0) {
      ReaderGone();
      return false;
    }
    return true;
  }
  if (fd_ < 0) return Reopen(kind_ == TKind::File);
  if (kind_ != TKind::File) return true;  // non-blocking: the write itself says "not now"
  // Rotated away (renamed, deleted, replaced): the path no longer names the open file.
  struct stat byPath {
  }, open{};
  if (::stat(QFile::encodeName(path_).constData(), &byPath) != 0 || ::fstat(fd_, &open) != 0 ||
      byPath.st_dev != open.st_dev || byPath.st_ino != open.st_ino) {
    return Reopen(true);
  }
  if (open.st_size < size_) {  // truncated under us (a copy-and-truncate rotation)
    needHeader_ = true;
    partial_ = 0;
  }
  size_ = open.st_size;
  return true;
}

bool TSessionLog::Reopen(bool rotated) {
  const QByteArray native = QFile::encodeName(path_);
  int fd;
  do {
    // Non-blocking, so that a FIFO or a device never holds up the start or a tick.
    fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const int code = errno;
    if (fd >= 0) ::close(fd);
    if (code != ENXIO && fd_ >= 0) Failed(code);  // ENXIO: a FIFO still without a reader
    errno = code;
    return false;
  }
  Disconnect();
  fd_ = fd;
  const bool regular = S_ISREG(st.st_mode);
  kind_ = regular ? TKind::File : TKind::Stream;
  size_ = regular ? st.st_size : 0;
  partial_ = 0;
  if (regular) {
    CutFragment();
    WatchForSync(fd_);
  }
  needHeader_ = !regular || size_ == 0;
  if (rotated) {
    Say(TSeverity::Info, QStringLiteral("Session log \"%1\" no longer named the open file; "
                                        "writing on in the file now at that path")
                             .arg(path_));
  }
  return true;
}

// A last line without its line end (a crash, a power cut, an older program) would read as a
// record once ours followed it; it is cut away, said once with its length.
void TSessionLog::CutFragment() {
  const off_t end = EndOfLastLine(QFile::encodeName(path_), static_cast<off_t>(size_));
  if (end == size_) return;
  const long long cut = size_ - end;
  if (::ftruncate(fd_, end) != 0) {
    Say(TSeverity::Error, QStringLiteral("Session log \"%1\": its last %2 bytes are not a whole "
                                         "line and could not be cut away: %3")
                              .arg(path_)
                              .arg(cut)
                              .arg(qt_error_string(errno)));
    return;
  }
  size_ = end;
  Say(TSeverity::Warning, QStringLiteral("Session log \"%1\": its last %2 bytes were not a whole "
                                         "line (a crash or a power cut) and were cut away")
                              .arg(path_)
                              .arg(cut));
}

void TSessionLog::Disconnect() {
  if (fd_ >= 0 && kind_ != TKind::Inherited) ::close(fd_);
  fd_ = -1;
  syncFd_.reset();
}

// The syncer gets its own descriptor of the file, so that closing ours (rotation, the end)
// never races a sync that is running.
void TSessionLog::WatchForSync(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  syncFd_ = copy >= 0 ? std::make_shared<const TOwnedFd>(copy) : nullptr;
}

TSessionLog::TWrite TSessionLog::WriteLine(const std::string& line) {
  std::string bytes;
  bytes.reserve(line.size() + 1);
  bytes += line;
  bytes += '\n';

  // The length of the file where this line starts, for a cut back to it.
  const long long lineStart = size_ - static_cast<long long>(partial_);
  // One write of the whole line; the loop only runs again after a short write (a signal, the
  // disk filling up), to finish the line or learn the reason.
  size_t done = partial_;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = n < 0 ? errno : EIO;
      partial_ = done;
      if (partial_ > 0 && kind_ == TKind::File && ::ftruncate(fd_, lineStart) == 0) {
        partial_ = 0;  // the whole line goes out again later
        size_ = lineStart;
      }
      if (code == EAGAIN || code == EWOULDBLOCK) return TWrite::Later;  // a slow reader
      if (code == EPIPE && kind_ == TKind::Inherited) {
        ReaderGone();
        return TWrite::Failed;
      }
      // A FIFO whose reader went away is opened again for the next reader, header first.
      if (code == EPIPE && kind_ == TKind::Stream) Disconnect();
      Failed(code);
      return TWrite::Failed;
    }
    done += static_cast<size_t>(n);
  }
  partial_ = 0;
  if (kind_ == TKind::File) {
    // On an O_APPEND descriptor the offset after a write is the end of the file then.
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end >= 0) size_ = end;
  }
  if (syncFd_) syncer_.Written(syncFd_);
  return TWrite::Done;
}

// Standard output's reader has gone: nothing written from now on could be read.
void TSessionLog::ReaderGone() {
  readerGone_ = true;
  backlog_.clear();
  dropped_ = 0;
  if (readerGoneCallback_) {
    readerGoneCallback_();
  } else {
    Say(TSeverity::Warning, QStringLiteral("Session log on standard output: its reader has gone; "
                                           "measuring goes on without the log"));
  }
}

void TSessionLog::Failed(int errorCode) {
  if (failing_) return;
  failing_ = true;  // before the call: the sink may run a nested event loop that ticks
  Say(TSeverity::Error, ErrorText(path_, errorCode));
}

void TSessionLog::Say(TSeverity severity, const QString& text) {
  if (diagnostics_) {
    diagnostics_(severity, text);
  } else {
    WriteDiagnostic(severity, text);
  }
}

}  // namespace vx
