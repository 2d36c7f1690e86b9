#include "app/OptionChecks.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace vx {

TResult<void> CheckOutputDir(const QString& dir) {
  const QFileInfo info(dir);
  if (!info.exists()) return TError{QStringLiteral("\"%1\": no such folder").arg(dir)};
  if (!info.isDir()) return TError{QStringLiteral("\"%1\": not a folder").arg(dir)};
  // Asked of the file system itself, which also answers for root on a read-only mount or an
  // immutable folder: an unnamed file is made there and dropped at once. Where unnamed files
  // are not supported the permission bits have to do.
  const QByteArray native = QFile::encodeName(dir);
  const int fd = ::open(native.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  int code = errno;
  if (code == EOPNOTSUPP || code == EISDIR || code == EINVAL) {
    if (::access(native.constData(), W_OK | X_OK) == 0) return {};
    code = errno;
  }
  return TError{QStringLiteral("\"%1\": cannot be written: %2").arg(dir, qt_error_string(code))};
}

TResult<void> CheckSerialPortPath(const QString& path) {
  if (path.isEmpty()) return TError{QStringLiteral("No serial port was given.")};
  const std::filesystem::path fsPath(path.toStdString());
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(fsPath, error);
  if (!std::filesystem::exists(status)) {
    return TError{QStringLiteral("The serial port %1 does not exist.").arg(path)};
  }
  if (std::filesystem::is_directory(status)) {
    return TError{QStringLiteral("%1 is a folder, not a serial port.").arg(path)};
  }
  if (!std::filesystem::is_character_file(status)) {
    return TError{QStringLiteral("%1 is not a serial port (not a character device).").arg(path)};
  }
  if (::access(fsPath.c_str(), R_OK | W_OK) != 0) {
    return TError{QStringLiteral("No permission to read and write the serial port %1.").arg(path)};
  }
  return {};
}

}  // namespace vx
