#pragma once
// A file opened for reading, closed when it goes out of scope; Get() is -1 when it could not be
// opened (errno says why).

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace vx::logread {

class TFd {
 public:
  explicit TFd(const std::filesystem::path& p) : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {}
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
