#include "export/LogSyncer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace vx {

TOwnedFd::~TOwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

TLogSyncer::TLogSyncer(TOptions options)
    : interval_(options.Interval),
      sync_(options.Sync ? std::move(options.Sync)
                         : TSync([](int fd) { return ::fdatasync(fd) == 0 ? 0 : errno; })),
      thread_([this](const std::stop_token& stop) { Run(stop); }) {}

TLogSyncer::~TLogSyncer() {
  Stop();
}

int TLogSyncer::Stop() {
  if (thread_.joinable()) {
    thread_.request_stop();  // wakes the thread, which syncs what waits and returns
    thread_.join();
  }
  return TakeError();
}

void TLogSyncer::Written(std::shared_ptr<const TOwnedFd> fd) {
  {
    const std::lock_guard lock(mutex_);
    if (std::find(pending_.begin(), pending_.end(), fd) != pending_.end()) return;
    pending_.push_back(std::move(fd));
  }
  wake_.notify_one();
}

int TLogSyncer::TakeError() {
  const std::lock_guard lock(mutex_);
  return std::exchange(error_, 0);
}

void TLogSyncer::Run(const std::stop_token& stop) {
  using TClock = std::chrono::steady_clock;
  // Not more often than once an interval, so a line every 500 ms costs one sync per interval.
  TClock::time_point nextSync = TClock::now();
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, stop, [this] { return !pending_.empty(); });
    if (pending_.empty()) return;  // stopped with nothing left to sync
    wake_.wait_until(lock, stop, nextSync, [] { return false; });
    std::vector<std::shared_ptr<const TOwnedFd>> batch = std::exchange(pending_, {});
    lock.unlock();
    int failure = 0;
    for (const auto& fd : batch) {
      if (const int code = sync_(fd->Get()); code != 0 && failure == 0) failure = code;
    }
    batch.clear();  // the last owner of a replaced descriptor closes it here, unlocked
    nextSync = TClock::now() + interval_;
    lock.lock();
    if (failure != 0 && error_ == 0) error_ = failure;
  }
}

}  // namespace vx
