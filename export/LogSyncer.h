#pragma once
// Hands what the session log wrote to the disk (fdatasync) on a thread of its own: at most one
// interval after a line was written, and once more at the end. The writing thread (the
// user-interface thread) only notes that something was written; a slow disk holds up this
// thread alone. Nothing written since the last sync: no sync.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace vx {

// A descriptor owned for the syncer: a duplicate of the log's, so that the log may close or
// replace its own (rotation, the end) while a sync of the old file is still running.
class TOwnedFd {
 public:
  explicit TOwnedFd(int fd) : fd_(fd) {}
  ~TOwnedFd();
  TOwnedFd(const TOwnedFd&) = delete;
  TOwnedFd& operator=(const TOwnedFd&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

class TLogSyncer {
 public:
  // Syncs the descriptor; returns 0 or the errno. fdatasync(2) unless a test gives another.
  using TSync = std::function<int(int fd)>;

  struct TOptions {
    // A line reaches the disk at most this long (and the sync's own time) after it was written:
    // half of the 10 s that a power cut may lose, so that a slow sync still keeps the promise.
    std::chrono::milliseconds Interval{5000};
    TSync Sync;
  };

  explicit TLogSyncer(TOptions options);
  // Syncs what was written and not yet synced, then ends the thread (Stop, unless done).
  ~TLogSyncer();
  TLogSyncer(const TLogSyncer&) = delete;
  TLogSyncer& operator=(const TLogSyncer&) = delete;

  // Something was written to the file behind fd: sync it within the interval. Never waits for
  // a sync that is running.
  void Written(std::shared_ptr<const TOwnedFd> fd);

  // The errno of the first failed sync since the last call, 0 when none failed.
  int TakeError();

  // Syncs what was written and not yet synced, ends the thread and returns TakeError().
  // Nothing may be written after it.
  int Stop();

 private:
  void Run(const std::stop_token& stop);

  const std::chrono::milliseconds interval_;
  const TSync sync_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::vector<std::shared_ptr<const TOwnedFd>> pending_;  // written to since the last sync
  int error_ = 0;
  std::jthread thread_;  // last: it stops and joins before the members it uses go
};

}  // namespace vx
