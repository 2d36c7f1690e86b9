#include "alarms/HookOutput.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <utility>

namespace vx {
namespace {

// A write to a destination whose reader has gone raises SIGPIPE on this thread, and the
// program may not ignore it: the runner's thread keeps it blocked, and the one raised here is
// taken back so it never reaches the program.
void TakeBackBrokenPipe() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  const timespec none{0, 0};
  while (::sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
  }
}

}  // namespace

THookOutputTarget::THookOutputTarget(int fd) : fd_(fd), kind_(TKind::Other) {
  struct stat status {};
  if (::fstat(fd, &status) == 0) {
    if (S_ISREG(status.st_mode)) kind_ = TKind::File;
    if (S_ISSOCK(status.st_mode)) kind_ = TKind::Socket;
  }
}

size_t THookOutputTarget::WriteSome(const char* data, size_t size) const {
  ssize_t n = -1;
  switch (kind_) {
    case TKind::File:  // a file never makes a writer wait for a reader
      n = ::write(fd_, data, size);
      break;
    case TKind::Socket:  // the journal's stream
      n = ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
      break;
    case TKind::Other: {
      // A pipe or a terminal that polls writable takes PIPE_BUF bytes without waiting.
      pollfd ready{fd_, POLLOUT, 0};
      if (::poll(&ready, 1, 0) != 1) return 0;
      if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return kFailed;
      if ((ready.revents & POLLOUT) == 0) return 0;
      n = ::write(fd_, data, std::min<size_t>(size, PIPE_BUF));
      break;
    }
  }
  if (n >= 0) return static_cast<size_t>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  if (errno == EPIPE) TakeBackBrokenPipe();
  return kFailed;
}

THookOutput::~THookOutput() {
  if (read_ >= 0) ::close(read_);
  CloseWriteEnd();
}

THookOutput::THookOutput(THookOutput&& other) noexcept
    : read_(std::exchange(other.read_, -1)),
      write_(std::exchange(other.write_, -1)),
      pending_(std::move(other.pending_)),
      midLine_(other.midLine_) {}

bool THookOutput::Open() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  read_ = ends[0];
  write_ = ends[1];
  ::fcntl(read_, F_SETFL, ::fcntl(read_, F_GETFL) | O_NONBLOCK);
  return true;
}

void THookOutput::CloseWriteEnd() {
  if (write_ >= 0) ::close(write_);
  write_ = -1;
}

bool THookOutput::HasWhatToWrite() const {
  return pending_.find('\n') != std::string::npos || pending_.size() >= kLongestLine;
}

void THookOutput::Read(const THookOutputTarget& target) {
  std::array<char, 16 * 1024> buffer{};
  while (read_ >= 0 && pending_.size() < kMostPending) {
    const ssize_t n = ::read(read_, buffer.data(), buffer.size());
    if (n > 0) {
      pending_.append(buffer.data(), static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      ::close(read_);  // every writer has closed it
      read_ = -1;
    } else if (errno == EAGAIN) {
      break;
    }
  }
  Write(target);
}

void THookOutput::Write(const THookOutputTarget& target) {
  for (;;) {
    // Whole lines, as many as are there; a line past the longest goes on in pieces.
    const size_t lastEnd = pending_.rfind('\n');
    size_t size = lastEnd == std::string::npos ? 0 : lastEnd + 1;
    if (size == 0 && pending_.size() >= kLongestLine) size = kLongestLine;
    if (size == 0) return;
    if (target.PollFd() >= 0) {
      // A short piece ends at a line end where one lies within it.
      size = std::min<size_t>(size, PIPE_BUF);
      const size_t end = pending_.rfind('\n', size - 1);
      if (end != std::string::npos) size = end + 1;
    }
    const size_t written = target.WriteSome(pending_.data(), size);
    if (written == THookOutputTarget::kFailed) {
      // What the destination refused is lost, as a write of the run's own would have been;
      // what comes later is tried again.
      pending_.clear();
      midLine_ = false;
      return;
    }
    if (written == 0) return;
    midLine_ = pending_[written - 1] != '\n';
    pending_.erase(0, written);
  }
}

void THookOutput::Finish(const THookOutputTarget& target) {
  std::array<char, 16 * 1024> buffer{};
  while (read_ >= 0 && pending_.size() < kMostPending) {
    const ssize_t n = ::read(read_, buffer.data(), buffer.size());
    if (n <= 0) break;
    pending_.append(buffer.data(), static_cast<size_t>(n));
  }
  if (read_ >= 0) ::close(read_);
  read_ = -1;
  if (!pending_.empty() ? pending_.back() != '\n' : midLine_) pending_ += '\n';
  // Whatever the target takes now; one that takes nothing more loses the rest.
  while (!pending_.empty()) {
    const size_t written = target.WriteSome(pending_.data(), pending_.size());
    if (written == 0 || written == THookOutputTarget::kFailed) break;
    pending_.erase(0, written);
  }
  pending_.clear();
  midLine_ = false;
}

}  // namespace vx
