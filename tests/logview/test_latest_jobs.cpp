// The log window source's reading thread: of each kind only the newest job runs, kinds in order.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logview/LatestJobs.h"

namespace vx {
namespace {

// Blocks the jobs' thread with a first job, posts two jobs of each of two kinds behind it, then
// lets it go and checks which ran and in what order. The mutex guards started, release and ran,
// which the test and the jobs share.
TEST(LatestJobs, RunsOnlyTheNewestOfEachKindInTheOrderOfKinds) {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool release = false;
  std::vector<std::string> ran;
  TLatestJobs jobs(2);
  const auto record = [&](const std::string& name) {
    return [&, name] {
      const std::lock_guard lock(mutex);
      ran.push_back(name);
    };
  };
  // A job that holds the thread until the test has posted the others.
  jobs.Post(1, [&] {
    std::unique_lock lock(mutex);
    started = true;
    changed.notify_all();
    // Waiting gives the mutex back, so the test can lock it to set release.
    changed.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock lock(mutex);
    // A time limit makes a job that never starts a failure, not a hang.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return started; }));
  }
  // Kind 1 is posted first, yet kind 0 must run first.
  jobs.Post(1, record("statistics, older"));
  jobs.Post(0, record("polls, older"));
  jobs.Post(0, record("polls, newest"));
  jobs.Post(1, record("statistics, newest"));
  EXPECT_FALSE(jobs.Idle());
  bool worked = false;
  // While the first job is held, the function must be refused without being called.
  EXPECT_FALSE(jobs.IfNoneRuns([&] { worked = true; })) << "a job runs";
  EXPECT_FALSE(worked);
  {
    const std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!jobs.Idle() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(jobs.Idle());
  {
    const std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<std::string>{"polls, newest", "statistics, newest"}));
  }
  EXPECT_TRUE(jobs.IfNoneRuns([&] { worked = true; }));
  EXPECT_TRUE(worked);
}

}  // namespace
}  // namespace vx
