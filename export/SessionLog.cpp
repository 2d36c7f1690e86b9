#include "export/SessionLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>

// Writing on the calling (user-interface) thread on purpose: one write(2) of a line under 100
// bytes every 500 ms only copies into the page cache, a few microseconds. A writer thread with
// a queue would keep lines in memory that a killed program loses, and would need its own error
// path back to the window; the direct write hands each line to the kernel before Append returns.
// Nothing here calls fsync, which could block for as long as the disk likes.

namespace vx {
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
void AppendTimestamp(std::string& out, TDateTime stamp, int utcOffsetSeconds) {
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
  out += utcOffsetSeconds < 0 ? '-' : '+';
  const int minutes =
      std::abs(utcOffsetSeconds) / 60;  // seconds of historic mean-time offsets dropped
  AppendDigits(out, minutes / 60, 2);
  out += ':';
  AppendDigits(out, minutes % 60, 2);
}

// Shortest text that reads back to the same double; std::to_chars ignores the C locale.
// A negative value is a measurement too (a dew point below freezing); only NoValue is absent.
void AppendValue(std::string& out, double value) {
  if (value == NoValue) return;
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
  const QByteArray native = QFile::encodeName(path);
  int fd;
  do {
    fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const int code = errno;
    if (fd >= 0) ::close(fd);
    if (error) *error = ErrorText(path, code);
    return nullptr;
  }
  const bool regular = S_ISREG(st.st_mode);
  const bool needHeader = !regular || st.st_size == 0;
  const bool needNewline = regular && st.st_size > 0 && EndsInsideLine(native, st.st_size);
  // The constructor is private; the pointer is owned from the moment it exists.
  return std::unique_ptr<TSessionLog>(new TSessionLog(path, fd, regular, needHeader, needNewline));
}

TSessionLog::TSessionLog(QString path, int fd, bool regularFile, bool needHeader, bool needNewline)
    : path_(std::move(path)),
      fd_(fd),
      regularFile_(regularFile),
      needHeader_(needHeader),
      needNewline_(needNewline) {}

TSessionLog::~TSessionLog() {
  ::close(fd_);
}

std::string TSessionLog::FormatLine(const TRecData& slot, int utcOffsetSeconds) {
  std::string line;
  line.reserve(96);
  AppendTimestamp(line, slot.Stamp, utcOffsetSeconds);
  for (const double value : {slot.RH, slot.Temp, slot.DP}) {
    line += ',';
    AppendValue(line, value);
  }
  return line;
}

void TSessionLog::Append(const TRecData& slot, int utcOffsetSeconds) {
  if (hasLast_ && SameBits(slot, last_)) return;
  hasLast_ = true;
  last_ = slot;
  WriteLine(FormatLine(slot, utcOffsetSeconds));
}

bool TSessionLog::WriteLine(const std::string& line) {
  std::string bytes;
  bytes.reserve(line.size() + 64);
  if (needNewline_) bytes += '\n';
  if (needHeader_) (bytes += kHeader) += '\n';
  const size_t headerEnd = bytes.size();
  bytes += line;
  bytes += '\n';

  // One write of the whole text on an O_APPEND descriptor; the loop only runs again after a
  // short write (a signal, the disk filling up), to finish the line or learn the reason.
  size_t done = 0;
  int errorCode = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      errorCode = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (done == bytes.size()) {
    needHeader_ = needNewline_ = false;
    return true;
  }

  // Take back a partial line so the file never holds half of one. Our descriptor is the only
  // writer, so after an append its offset is the end of what this call wrote.
  if (done > 0) {
    const off_t end = regularFile_ ? ::lseek(fd_, 0, SEEK_CUR) : -1;
    const bool undone =
        end >= static_cast<off_t>(done) && ::ftruncate(fd_, end - static_cast<off_t>(done)) == 0;
    if (!undone) {
      if (needHeader_ && done >= headerEnd) needHeader_ = false;
      needNewline_ = bytes[done - 1] != '\n';
    }
  }
  ReportOnce(errorCode);
  return false;
}

void TSessionLog::ReportOnce(int errorCode) {
  if (reported_ || !reporter_) return;
  reported_ = true;  // before the call: the reporter may run a nested event loop that ticks
  reporter_(ErrorText(path_, errorCode));
}

}  // namespace vx
