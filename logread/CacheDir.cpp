/*
 * Chooses a per-user cache folder from the environment, then creates and checks it on disk; the
 * two steps share no state, so the chosen path must be passed from one to the other.
 */
#include "logread/CacheDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace vx::logread {
namespace {

QString Name(const std::filesystem::path& p) {
  return QString::fromStdString(p.string());
}

}  // namespace

std::filesystem::path DefaultCacheDir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // A relative or empty value falls through to HOME: "cache" with HOME=/home/u gives
  // /home/u/.cache/velmorixhc2.
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "velmorixhc2";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".cache" / "velmorixhc2";
  }
  return {};
}

TResult<void> PrepareCacheDir(const std::filesystem::path& dir) {
  if (dir.has_parent_path()) {
    std::error_code ec;
    // The error is not read here: if the parent is still missing, mkdir below fails and reports
    // it.
    std::filesystem::create_directories(dir.parent_path(), ec);
  }
  // EEXIST also covers a plain file of that name, hence the type check below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return TError{QStringLiteral("cannot make %1: %2")
                      .arg(Name(dir), QString::fromLocal8Bit(std::strerror(errno)))};
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    return TError{
        QStringLiteral("%1: %2").arg(Name(dir), QString::fromLocal8Bit(std::strerror(errno)))};
  }
  if (!S_ISDIR(st.st_mode)) return TError{QStringLiteral("%1 is not a folder").arg(Name(dir))};
  if (st.st_uid != ::geteuid()) {
    return TError{QStringLiteral("%1 belongs to another user").arg(Name(dir))};
  }
  // Read access for others is accepted: 0755 passes, 0775 is refused and shown as "0775".
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return TError{QStringLiteral("%1 may be written by others (mode %2)")
                      .arg(Name(dir))
                      .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))};
  }
  return {};
}

}  // namespace vx::logread
