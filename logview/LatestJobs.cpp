/*
 * Runs posted jobs on one thread, with one waiting slot for each kind. mutex_ guards the slots and
 * flags, while job_ is held for as long as a job or IfNoneRuns() work lasts. Post() therefore
 * doesn't wait for a running job.
 */
#include "logview/LatestJobs.h"

#include <algorithm>

namespace vx {

TLatestJobs::TLatestJobs(int kinds)
    : waiting_(static_cast<size_t>(std::max(kinds, 1))), thread_([this] { Run(); }) {}

TLatestJobs::~TLatestJobs() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void TLatestJobs::Post(int kind, std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    waiting_.at(static_cast<size_t>(kind)) = std::move(job);
  }
  wake_.notify_all();
}

bool TLatestJobs::Idle() const {
  std::lock_guard lock(mutex_);
  return !running_ && std::none_of(waiting_.begin(), waiting_.end(),
                                   [](const auto& job) { return static_cast<bool>(job); });
}

bool TLatestJobs::IfNoneRuns(const std::function<void()>& work) {
  std::unique_lock held(job_, std::try_to_lock);
  if (!held.owns_lock()) return false;
  work();
  return true;
}

void TLatestJobs::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] {
        return stop_ || std::any_of(waiting_.begin(), waiting_.end(),
                                    [](const auto& j) { return static_cast<bool>(j); });
      });
      if (stop_) return;
      auto next = std::find_if(waiting_.begin(), waiting_.end(),
                               [](const auto& j) { return static_cast<bool>(j); });
      job = std::move(*next);
      *next = nullptr;
      // Set under the same lock that empties the slot, so Idle() cannot see the job as neither
      // waiting nor running.
      running_ = true;
    }
    {
      // Waits here while IfNoneRuns() works on another thread.
      std::lock_guard held(job_);
      job();
    }
    std::lock_guard lock(mutex_);
    running_ = false;
  }
}

}  // namespace vx
