#pragma once
// A thread of its own that runs, of each kind of job, only the newest: a job posted while
// another of its kind waits takes its place, the older answer being no longer wanted (the view
// moved on). The one running is not stopped. Kinds run in the order of their numbers.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vx {

class TLatestJobs {
 public:
  explicit TLatestJobs(int kinds);
  ~TLatestJobs();  // drops the waiting jobs and waits for the running one
  TLatestJobs(const TLatestJobs&) = delete;
  TLatestJobs& operator=(const TLatestJobs&) = delete;

  void Post(int kind, std::function<void()> job);
  // Nothing waits and nothing runs.
  bool Idle() const;
  // Runs `work` on the caller's thread if no job runs now, holding the next one back until it
  // is done; false, without waiting, when one runs.
  bool IfNoneRuns(const std::function<void()>& work);

 private:
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::function<void()>> waiting_;  // by kind; empty: none
  bool running_ = false;
  bool stop_ = false;
  std::mutex job_;  // held while a job runs
  std::thread thread_;
};

}  // namespace vx
