#pragma once
// A terminal whose output is stopped, as a flow-control stop (XOFF) would stop it.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace vx::test {

// Stops the output of the terminal at path while it lives: bytes written to it go nowhere, so a
// write runs into its time-out. Held on a descriptor of our own, which shares the terminal's
// state with the one the library opens.
class TStoppedOutput {
 public:
  explicit TStoppedOutput(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    stopped_ = fd_ >= 0 && ::tcflow(fd_, TCOOFF) == 0;
  }
  ~TStoppedOutput() {
    if (fd_ < 0) return;
    Restart();
    ::close(fd_);
  }
  TStoppedOutput(const TStoppedOutput&) = delete;
  TStoppedOutput& operator=(const TStoppedOutput&) = delete;

  bool Stopped() const { return stopped_; }
  bool Restart() {
    stopped_ = stopped_ && ::tcflow(fd_, TCOON) != 0;
    return !stopped_;
  }

 private:
  int fd_;
  bool stopped_ = false;
};

}  // namespace vx::test
