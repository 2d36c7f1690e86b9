/*
 * Gathers the bytes written to the device in memory and passes them straight to the QSaveFile's
 * descriptor, around its own write path. Begin comes first, then the writes, then a single Commit,
 * which flushes the rest and renames. The first failure stays in failure_, which refuses later
 * writes and makes Commit cancel.
 */
#include "platform/base/WholeFile.h"

#include <unistd.h>

#include <cerrno>

namespace vx {

namespace {

// Large enough that a long report costs few system calls.
constexpr qsizetype kBufferBytes = 1 << 20;

}  // namespace

TWholeFile::TWholeFile(const QString& path) : path_(path), file_(path) {}

TWholeFile::~TWholeFile() {
  if (!done_ && file_.isOpen()) file_.cancelWriting();
}

TError TWholeFile::Failure(const QString& reason) const {
  return TError{QStringLiteral("%1: cannot be written: %2").arg(path_, reason)};
}

TResult<void> TWholeFile::Begin() {
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    failure_ = file_.errorString();
    return Failure(failure_);
  }
  // The base device must be open too, or QIODevice::write refuses before reaching writeData.
  QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  buffer_.reserve(kBufferBytes);
  return {};
}

bool TWholeFile::Flush() {
  const char* next = buffer_.constData();
  qsizetype left = buffer_.size();
  while (left > 0 && failure_.isEmpty()) {
    const ssize_t n = ::write(file_.handle(), next, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure_ = qt_error_string(errno);
    } else if (n == 0) {
      failure_ = QStringLiteral("no byte taken");
    } else {
      // A short write is no error: with 1000 bytes left and 600 taken, the loop offers the other
      // 400, and a full disk then reports its errno.
      next += n;
      left -= n;
    }
  }
  buffer_.clear();
  return failure_.isEmpty();
}

qint64 TWholeFile::readData(char* /*data*/, qint64 /*size*/) {
  return -1;
}

qint64 TWholeFile::writeData(const char* data, qint64 size) {
  if (!failure_.isEmpty() || done_) return -1;
  buffer_.append(data, static_cast<qsizetype>(size));
  if (buffer_.size() >= kBufferBytes && !Flush()) return -1;
  return size;
}

TResult<void> TWholeFile::Commit() {
  if (done_) return Failure(QStringLiteral("written twice"));
  // Set before the outcome is known, so a failed Commit cannot be repeated.
  done_ = true;
  QIODevice::close();
  if (!file_.isOpen()) return Failure(failure_.isEmpty() ? QStringLiteral("not opened") : failure_);
  if (!Flush()) {
    file_.cancelWriting();
    return Failure(failure_);
  }
  if (!file_.commit()) return Failure(file_.errorString());
  return {};
}

TResult<void> WriteWholeFile(const QString& path, const QByteArray& bytes) {
  TWholeFile file(path);
  if (auto begun = file.Begin(); !begun) return begun;
  // The result can go unchecked: a failure is kept and Commit returns it.
  file.write(bytes);
  return file.Commit();
}

}  // namespace vx
