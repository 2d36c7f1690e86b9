#include "export/SessionLog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

// Writing on the calling (user-interface) thread on purpose: one write(2) of a line under 100
// bytes every 500 ms only copies into the page cache, a few microseconds. A writer thread with
// a queue would keep lines in memory that a killed program loses, and would need its own error
// path back to the window; the direct write hands each line to the kernel before Append returns.
// Nothing here calls fsync, which could block for as long as the disk likes.
//
// A line that cannot be written now (a full disk, a FIFO whose reader is slow) waits in memory
// and goes out, in order, as soon as writing works again. Each line is one write(2) on an
// O_APPEND descriptor, so other programs appending to the same file never split our lines, and
// nothing is ever taken back: a line cut short by a full disk is ended with a line feed and
// written whole again later.

namespace vx {

static_assert(TSessionLog::kBacklogLimit >= 24 * 3600 * 2, "a day of 500 ms ticks must fit");

namespace {

QString ErrorText(const QString& path, int errorCode) {
  return QStringLiteral("Session log \"%1\": %2").arg(path, qt_error_string(errorCode));
}

void AppendDigits(std::string& out, int value, int width) {
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(static_cast<size_t>(std::max<std::ptrdiff_t>(0, width - (res.ptr - buf))), '0');
  out.append(buf, res.ptr);
}

// 2026-12-15T14:03:07.500+01:00
void AppendTimestamp(std::string& out, TDateTime stamp) {
  const QDateTime local = QDateTimeFromDateTime(stamp);
  const QDate date = local.date();
  const QTime time = local.time();
  AppendDigits(out, date.year(), 4);
  out += '-';
  AppendDigits(out, date.month(), 2);
  out += '-';
  AppendDigits(out, date.day(), 2);
  out += 'T';
  AppendDigits(out, time.hour(), 2);
  out += ':';
  AppendDigits(out, time.minute(), 2);
  out += ':';
  AppendDigits(out, time.second(), 2);
  out += '.';
  AppendDigits(out, time.msec(), 3);
  const int offset = local.offsetFromUtc();
  out += offset < 0 ? '-' : '+';
  const int minutes = std::abs(offset) / 60;  // seconds of historic mean-time offsets dropped
  AppendDigits(out, minutes / 60, 2);
  out += ':';
  AppendDigits(out, minutes % 60, 2);
}

// Shortest text that reads back to the same double; std::to_chars ignores the C locale.
void AppendValue(std::string& out, double value) {
  if (!IsPresent(value)) return;
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

bool SameBits(const TRecData& a, const TRecData& b) {
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  return bits(a.Temp) == bits(b.Temp) && bits(a.RH) == bits(b.RH) && bits(a.DP) == bits(b.DP) &&
         bits(a.Stamp) == bits(b.Stamp);
}

// Whether a file of the given size ends inside a line (a hand edit, or a program killed by
// an older writer). Unreadable counts as a whole last line.
bool EndsInsideLine(const QByteArray& nativePath, off_t size) {
  const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char last = '\n';
  const bool inside = ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
  ::close(fd);
  return inside;
}

}  // namespace

std::unique_ptr<TSessionLog> TSessionLog::Open(const QString& path, QString* error) {
  const auto fail = [&](const QString& name, int code) {
    if (error) *error = ErrorText(name, code);
    return nullptr;
  };
  if (path == QStringLiteral("-")) {
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0) return fail(QStringLiteral("standard output"), errno);
    std::unique_ptr<TSessionLog> log(new TSessionLog(path, STDOUT_FILENO, TKind::Inherited));
    log->needHeader_ = !S_ISREG(st.st_mode) || st.st_size == 0;
    log->size_ = S_ISREG(st.st_mode) ? st.st_size : 0;
    return log;
  }
  // The constructor is private; the pointer is owned from the moment it exists.
  std::unique_ptr<TSessionLog> log(new TSessionLog(path, -1, TKind::File));
  if (log->Reopen(false)) return log;
  const int code = errno;
  struct stat st {};
  if (code == ENXIO && ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
      S_ISFIFO(st.st_mode)) {
    log->kind_ = TKind::Stream;  // no reader yet: opened at a later write
    return log;
  }
  return fail(path, code);
}

TSessionLog::TSessionLog(QString path, int fd, TKind kind)
    : path_(std::move(path)), fd_(fd), kind_(kind) {}

TSessionLog::~TSessionLog() {
  // What still waits gets a last chance; what cannot be written now is said, not hidden.
  for (size_t before = SIZE_MAX; !backlog_.empty() && backlog_.size() < before;) {
    before = backlog_.size();
    Flush();
  }
  if (!backlog_.empty()) {
    const QByteArray text =
        QStringLiteral("velmorixhc2: session log \"%1\": %2 lines could not be written\n")
            .arg(path_)
            .arg(backlog_.size())
            .toLocal8Bit();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
  }
  if (fd_ >= 0 && kind_ != TKind::Inherited) ::close(fd_);
}

std::string TSessionLog::FormatLine(const TRecData& slot) {
  std::string line;
  line.reserve(96);
  AppendTimestamp(line, slot.Stamp);
  for (const double value : {slot.RH, slot.Temp, slot.DP}) {
    line += ',';
    AppendValue(line, value);
  }
  return line;
}

void TSessionLog::Append(const TRecData& slot) {
  if (hasLast_ && SameBits(slot, last_)) return;
  hasLast_ = true;
  last_ = slot;
  Enqueue(FormatLine(slot));
  Flush();
}

void TSessionLog::Enqueue(std::string line) {
  backlog_.push_back(std::move(line));
  if (backlog_.size() <= backlogLimit_) return;
  backlog_.pop_front();
  if (dropped_++ == 0) {
    Report(QStringLiteral("Session log \"%1\": it could not be written for too long; the oldest "
                          "waiting lines are being dropped")
               .arg(path_));
  }
}

void TSessionLog::Flush() {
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
    Report(QStringLiteral("Session log \"%1\": %2 lines were dropped while it could not be "
                          "written")
               .arg(path_)
               .arg(std::exchange(dropped_, 0)));
  }
}

bool TSessionLog::Ready() {
  if (kind_ == TKind::Inherited) {
    // Shared with the shell, so never made non-blocking: ask before writing instead. An error
    // condition counts as ready, for the write to name it.
    pollfd p{fd_, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && p.revents != 0;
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
    needNewline_ = false;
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
  needHeader_ = !regular || st.st_size == 0;
  needNewline_ = regular && st.st_size > 0 && EndsInsideLine(native, st.st_size);
  size_ = regular ? st.st_size : 0;
  if (rotated) {
    Notice(QStringLiteral("velmorixhc2: session log \"%1\" no longer named the open file; "
                          "writing on in the file now at that path")
               .arg(path_));
  }
  return true;
}

void TSessionLog::Disconnect() {
  if (fd_ >= 0 && kind_ != TKind::Inherited) ::close(fd_);
  fd_ = -1;
}

TSessionLog::TWrite TSessionLog::WriteLine(const std::string& line) {
  std::string bytes;
  bytes.reserve(line.size() + 2);
  if (needNewline_) bytes += '\n';
  bytes += line;
  bytes += '\n';

  // One write of the whole line; the loop only runs again after a short write (a signal, the
  // disk filling up), to finish the line or learn the reason.
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = n < 0 ? errno : EIO;
      if (done > 0) needNewline_ = bytes[done - 1] != '\n';  // our part line stays; end it
      if (code == EAGAIN || code == EWOULDBLOCK) return TWrite::Later;  // a slow reader
      // A FIFO whose reader went away is opened again for the next reader, header first.
      if (code == EPIPE && kind_ == TKind::Stream) Disconnect();
      Failed(code);
      return TWrite::Failed;
    }
    done += static_cast<size_t>(n);
  }
  needNewline_ = false;
  if (kind_ == TKind::File) {
    // On an O_APPEND descriptor the offset after a write is the end of the file then.
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end >= 0) size_ = end;
  }
  return TWrite::Done;
}

void TSessionLog::Failed(int errorCode) {
  if (failing_) return;
  failing_ = true;  // before the call: the reporter may run a nested event loop that ticks
  Report(ErrorText(path_, errorCode));
}

void TSessionLog::Report(const QString& text) {
  if (reporter_) {
    reporter_(text);
  } else {
    Notice(QStringLiteral("velmorixhc2: %1").arg(text));
  }
}

void TSessionLog::Notice(const QString& text) {
  if (notice_) {
    notice_(text);
    return;
  }
  const QByteArray bytes = (text + QLatin1Char('\n')).toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

}  // namespace vx
