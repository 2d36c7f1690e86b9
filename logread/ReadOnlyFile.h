#pragma once
// A file opened for reading, closed when it goes out of scope; Get() is -1 when it could not be
// opened (errno says why).

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace vx::logread {

class TFd {
 public:
  // Not blocking: a named pipe given as a log opens at once (and is refused as no file) instead
  // of waiting for a writer. Reads of a regular file are not changed by it.
  explicit TFd(const std::filesystem::path& p)
      : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace vx::logread
