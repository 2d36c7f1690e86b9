// How the session log hands its lines to the disk: on a thread of its own, within an interval
// of a write, once more at the end, never while nothing was written, and never holding up the
// writer. The sync itself is replaced by a recording one; bench/export/power_cut.sh shows the
// real one on a disk image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "export/SessionLog.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

constexpr auto kDeadline = 20s;  // generous: a loaded 2-core machine

TRecData Slot(int i) {
  return {20.0, 40.0 + i, 10.0, 46371.0 + i * 0.5 / 86'400};
}

// The syncs the log asked for: the thread and the file each ran on.
class RecordingSync {
 public:
  struct TCall {
    std::thread::id Thread;
    ino_t File;
  };

  TLogSyncer::TOptions Options(std::chrono::milliseconds interval, int result = 0) {
    return {interval, [this, result](int fd) {
              struct stat st {};
              ::fstat(fd, &st);
              {
                const std::lock_guard lock(mutex_);
                calls_.push_back({std::this_thread::get_id(), st.st_ino});
              }
              changed_.notify_all();
              return result;
            }};
  }
  // The calls' results in turn, the last one for every call after it.
  TLogSyncer::TOptions Options(std::chrono::milliseconds interval, std::vector<int> results) {
    return {interval, [this, results = std::move(results)](int fd) {
              struct stat st {};
              ::fstat(fd, &st);
              size_t call = 0;
              {
                const std::lock_guard lock(mutex_);
                call = calls_.size();
                calls_.push_back({std::this_thread::get_id(), st.st_ino});
              }
              changed_.notify_all();
              return results[std::min(call, results.size() - 1)];
            }};
  }
  // Waits until there were at least n syncs; false after the deadline.
  bool WaitFor(size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return calls_.size() >= n; });
  }
  std::vector<TCall> Calls() {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TCall> calls_;
};

class SessionLogSync : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path() const { return dir_.filePath(QStringLiteral("session.csv")); }
  ino_t Inode() const {
    struct stat st {};
    ::stat(QFile::encodeName(Path()).constData(), &st);
    return st.st_ino;
  }
  std::unique_ptr<TSessionLog> OpenLog(TLogSyncer::TOptions options) {
    auto opened = TSessionLog::Open(
        Path(),
        [this](TSeverity severity, const QString& text) {
          said.push_back({severity, text});
        },
        std::move(options));
    EXPECT_TRUE(opened) << opened.Error().toStdString();
    return opened ? std::move(opened.Value()) : nullptr;
  }

  QTemporaryDir dir_;
  RecordingSync sync;
  std::vector<std::pair<TSeverity, QString>> said;
};

TEST_F(SessionLogSync, WhatIsWrittenIsSyncedOffTheWritingThreadAndOnlyThen) {
  constexpr auto kInterval = 20ms;
  auto log = OpenLog(sync.Options(kInterval));
  ASSERT_TRUE(log);
  std::this_thread::sleep_for(10 * kInterval);
  EXPECT_TRUE(sync.Calls().empty()) << "nothing written, nothing synced";

  log->Append(Slot(0), 3600);
  ASSERT_TRUE(sync.WaitFor(1)) << "no sync within the deadline";
  // The header and the line may take one sync or two; then nothing more is written.
  std::this_thread::sleep_for(5 * kInterval);
  const size_t settled = sync.Calls().size();
  std::this_thread::sleep_for(10 * kInterval);
  EXPECT_EQ(sync.Calls().size(), settled) << "a sync without anything written";

  log->Append(Slot(1), 3600);
  ASSERT_TRUE(sync.WaitFor(settled + 1));
  for (const auto& call : sync.Calls()) {
    EXPECT_NE(call.Thread, std::this_thread::get_id()) << "synced on the writing thread";
    EXPECT_EQ(call.File, Inode()) << "another file synced";
  }
}

TEST_F(SessionLogSync, TheEndSyncsTheLastLines) {
  auto log = OpenLog(sync.Options(1h));  // no second sync but the one at the end
  ASSERT_TRUE(log);
  log->Append(Slot(0), 3600);
  ASSERT_TRUE(sync.WaitFor(1));  // the first comes at once
  std::this_thread::sleep_for(100ms);
  const size_t before = sync.Calls().size();
  log->Append(Slot(1), 3600);
  const ino_t file = Inode();
  log.reset();
  const auto calls = sync.Calls();
  ASSERT_EQ(calls.size(), before + 1) << "the last line was not synced at the end";
  EXPECT_EQ(calls.back().File, file);
}

// A rotation closes the log's descriptor while the old file may still wait for its sync: the
// syncer holds its own, and syncs both files.
TEST_F(SessionLogSync, ARotatedFileIsStillSyncedAndTheNewOneToo) {
  auto log = OpenLog(sync.Options(1h));
  ASSERT_TRUE(log);
  log->Append(Slot(0), 3600);
  ASSERT_TRUE(sync.WaitFor(1));
  std::this_thread::sleep_for(100ms);
  const size_t before = sync.Calls().size();
  log->Append(Slot(1), 3600);  // waits for its sync in the old file
  const ino_t old = Inode();
  ASSERT_EQ(::rename(QFile::encodeName(Path()), QFile::encodeName(Path() + ".1")), 0);
  log->Append(Slot(2), 3600);
  const ino_t now = Inode();
  log.reset();
  std::vector<ino_t> files;
  for (const auto& call : sync.Calls()) files.push_back(call.File);
  files.erase(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_EQ(files, (std::vector<ino_t>{old, now}));
}

TEST_F(SessionLogSync, AWriterNeverWaitsForASyncThatRuns) {
  std::binary_semaphore entered(0), release(0);
  std::atomic<bool> first{true};
  bool waitedOut = false;  // written by the sync thread, read once the log (and it) has ended
  auto log = OpenLog({1ms, [&](int) {
                        if (!first.exchange(false)) return 0;
                        entered.release();  // the first sync is a slow disk
                        if (!release.try_acquire_for(kDeadline)) waitedOut = true;
                        return 0;
                      }});
  ASSERT_TRUE(log);
  log->Append(Slot(0), 3600);
  ASSERT_TRUE(entered.try_acquire_for(kDeadline));
  for (int i = 1; i < 100; ++i) log->Append(Slot(i), 3600);
  release.release();
  log.reset();
  EXPECT_FALSE(waitedOut) << "the writer waited for the sync";
}

TEST_F(SessionLogSync, AFailingSyncIsSaidOnce) {
  auto log = OpenLog(sync.Options(1ms, EIO));
  ASSERT_TRUE(log);
  for (int i = 0; i < 5; ++i) {
    log->Append(Slot(i), 3600);
    ASSERT_TRUE(sync.WaitFor(static_cast<size_t>(i) + 1));
  }
  log->Append(Slot(5), 3600);
  log.reset();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].first, TSeverity::Error);
  EXPECT_TRUE(said[0].second.contains(qt_error_string(EIO))) << said[0].second.toStdString();
  EXPECT_TRUE(said[0].second.contains(Path()));
}

// A file of the test's folder, owned as the log hands it to the syncer.
std::shared_ptr<const TOwnedFd> OwnedFile(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  return std::make_shared<const TOwnedFd>(fd);
}

TEST_F(SessionLogSync, LinesWrittenWithinOneIntervalAreSyncedOnce) {
  constexpr auto kInterval = 2s;
  TLogSyncer syncer(sync.Options(kInterval));
  const auto file = OwnedFile(Path());
  syncer.Written(file);  // the first sync comes at once
  ASSERT_TRUE(sync.WaitFor(1));
  // Lines come every 50 ms for half a second, some of them in bursts.
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) {
    for (int burst = 0; burst < 1 + i % 3; ++burst) syncer.Written(file);
    std::this_thread::sleep_for(50ms);
  }
  const bool withinTheInterval = std::chrono::steady_clock::now() - began < kInterval * 3 / 4;
  ASSERT_TRUE(sync.WaitFor(2));
  EXPECT_EQ(syncer.Stop(), 0);  // nothing written since: no sync at the end
  if (withinTheInterval) {
    EXPECT_EQ(sync.Calls().size(), 2u) << "the lines of one interval, one sync";
  } else {
    EXPECT_LE(sync.Calls().size(), 3u) << "the writer was held up past the interval";
  }
}

TEST_F(SessionLogSync, AFailedSyncIsSaidEvenWhenTheNextOneSucceeds) {
  TLogSyncer syncer(sync.Options(20ms, std::vector<int>{EIO, 0}));
  const auto file = OwnedFile(Path());
  syncer.Written(file);
  ASSERT_TRUE(sync.WaitFor(1));
  syncer.Written(file);
  ASSERT_TRUE(sync.WaitFor(2));
  // Stop joins the thread: the second sync's success is in before the question.
  EXPECT_EQ(syncer.Stop(), EIO);
  EXPECT_EQ(syncer.TakeError(), 0) << "said once";
}

}  // namespace
}  // namespace vx
