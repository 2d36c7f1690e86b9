#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alarms/AlarmHookRunner.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

// Deadlines with margin for a loaded two-core machine; they bound a wait, they time nothing.
constexpr auto kIdleDeadline = 30s;

const TAlarmInstant kSince{1'797'300'720'000, 3600};  // 2026-12-15T03:12:00+01:00
const TAlarmInstant kAt{1'797'300'720'000 + 21 * 60'000, 3600};

TAlarmEvent Event(TAlarmState state, const char* name = "rh>60", double value = 65.5) {
  return TAlarmEvent{state, QString::fromUtf8(name), TAlarmQuantity::Humidity, value, 60, kSince,
                     kAt};
}

// What the runner says, from its own thread.
class TSaid {
 public:
  TDiagnosticSink Sink() {
    return [this](TSeverity severity, const QString& text) {
      const std::lock_guard lock(mutex_);
      EXPECT_EQ(severity, TSeverity::Warning);
      lines_.push_back(text.toStdString());
    };
  }
  std::vector<std::string> Lines() {
    const std::lock_guard lock(mutex_);
    return lines_;
  }
  int Count(const std::string& part) {
    int count = 0;
    for (const std::string& line : Lines()) count += line.find(part) != std::string::npos;
    return count;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The SigIgn line of /proc/PID/status with the C library's own two signals (32 and 33, thread
// cancellation and set*id) taken out: glibc's posix_spawn ignores them in the child while it
// runs there when the parent has handlers for them, and ignored they stay across exec. No
// program can use them through the C library, and one that starts threads installs its own
// handlers for them. Every other signal, SIGPIPE among them, must be at its default.
std::string WithoutTheCLibrarysSignals(std::string status) {
  const size_t at = status.find("SigIgn:\t");
  if (at == std::string::npos || status.size() < at + 8 + 16) return status;
  const unsigned long long ignored = std::stoull(status.substr(at + 8, 16), nullptr, 16);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", ignored & ~0x180000000ULL);
  status.replace(at + 8, 16, text);
  return status;
}

class AlarmHookRunner : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString Script(const char* name, const std::string& body) {
    const QString path = dir_.filePath(QString::fromUtf8(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("#!/bin/sh\n" + body).c_str());
    file.close();
    ::chmod(path.toLocal8Bit().constData(), 0755);
    return path;
  }

  std::string Read(const char* name) {
    QFile file(dir_.filePath(QString::fromUtf8(name)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
  }

  std::string Dir() const { return dir_.path().toStdString(); }

  TAlarmHookOptions Options(int outputFd) {
    TAlarmHookOptions options;
    options.OutputFd = outputFd;
    options.Sink = said_.Sink();
    return options;
  }

  int OpenOutput(const char* name) {
    const int fd = ::open(dir_.filePath(QString::fromUtf8(name)).toLocal8Bit().constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    return fd;
  }

  QTemporaryDir dir_;
  TSaid said_;
};

TEST_F(AlarmHookRunner, StartsTheProgramCleanWithTheEventInItsEnvironment) {
  const QString hook = Script("hook.sh",
                              "out=\"$(dirname \"$0\")/seen-$VX_STATE\"\n"
                              "{ env | grep '^VX_' | sort\n"
                              "  echo \"args=$#\"\n"
                              "  echo \"stdin=$(readlink /proc/$$/fd/0)\"\n"
                              "} > \"$out\"\n"
                              "echo \"to stdout $VX_STATE\"\n"
                              "echo \"to stderr $VX_STATE\" >&2\n"
                              // The started process reads its own status: a child of the
                              // shell could catch the shell blocking everything around a wait.
                              "exec grep -E '^(SigBlk|SigIgn):' /proc/self/status >> \"$out\"\n");
  // The program blocks its termination signals and may ignore SIGPIPE; the runner's thread
  // inherits both from the thread that builds it.
  sigset_t blocked, old;
  sigemptyset(&blocked);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&blocked, signal);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &old), 0);
  const auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
  ::setenv("VX_STATE", "left over", 1);
  const int output = OpenOutput("output");
  {
    TAlarmHookRunner runner(hook, Options(output));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);  // the mask is the thread's own
    runner.Take(Event(TAlarmState::Firing));
    runner.Take(Event(TAlarmState::Unwatched));
    runner.Take(Event(TAlarmState::Resolved, "rh>60", 45.25));
    EXPECT_TRUE(runner.WaitUntilIdle(kIdleDeadline));
  }
  ::signal(SIGPIPE, oldPipe);  // a disposition is the process's: kept until the runs are over
  ::unsetenv("VX_STATE");
  ::close(output);
  EXPECT_EQ(WithoutTheCLibrarysSignals(Read("seen-firing")),
            "VX_ALARM=rh>60\n"
            "VX_AT=2026-12-15T03:33:00+01:00\n"
            "VX_LIMIT=60\n"
            "VX_QUANTITY=rh\n"
            "VX_SINCE=2026-12-15T03:12:00+01:00\n"
            "VX_STATE=firing\n"
            "VX_VALUE=65.5\n"
            "args=0\n"
            "stdin=/dev/null\n"
            "SigBlk:\t0000000000000000\n"
            "SigIgn:\t0000000000000000\n");
  EXPECT_NE(Read("seen-resolved").find("VX_VALUE=45.25\n"), std::string::npos);
  EXPECT_FALSE(QFile::exists(dir_.filePath("seen-unwatched")));
  EXPECT_EQ(Read("output"),
            "to stdout firing\nto stderr firing\nto stdout resolved\nto stderr resolved\n");
  EXPECT_EQ(said_.Lines(), std::vector<std::string>{});
}

TEST_F(AlarmHookRunner, OneRunAtATimePerRuleInTheOrderOfTheEvents) {
  // Each run notes its start and end; a run that overlapped its rule's previous one would show.
  const QString hook = Script("hook.sh",
                              "log=\"$(dirname \"$0\")/log-$VX_QUANTITY\"\n"
                              "echo \"start $VX_STATE $VX_VALUE\" >> \"$log\"\n"
                              "sleep 0.2\n"
                              "echo \"end $VX_STATE $VX_VALUE\" >> \"$log\"\n");
  TAlarmHookRunner runner(hook, Options(STDERR_FILENO));
  for (int i = 1; i <= 3; ++i) {
    runner.Take(Event(TAlarmState::Firing, "rh>60", i));
    TAlarmEvent other = Event(TAlarmState::Reminder, "t<2", -i);
    other.Quantity = TAlarmQuantity::Temperature;
    runner.Take(other);
  }
  ASSERT_TRUE(runner.WaitUntilIdle(kIdleDeadline));
  EXPECT_EQ(Read("log-rh"),
            "start firing 1\nend firing 1\nstart firing 2\nend firing 2\n"
            "start firing 3\nend firing 3\n");
  EXPECT_EQ(Read("log-t"),
            "start reminder -1\nend reminder -1\nstart reminder -2\nend reminder -2\n"
            "start reminder -3\nend reminder -3\n");
}

TEST_F(AlarmHookRunner, AHangingProgramIsKilledWithItsChildrenAtTheLimitSaidOnce) {
  const QString hook = Script("hook.sh",
                              "sleep 300 &\n"
                              "echo $! > \"$(dirname \"$0\")/child\"\n"
                              "wait\n");
  TAlarmHookOptions options = Options(STDERR_FILENO);
  // Long enough for the script to have noted its child even on a loaded machine.
  options.TimeLimit = 1500ms;
  TAlarmHookRunner runner(hook, options);
  runner.Take(Event(TAlarmState::Firing));
  runner.Take(Event(TAlarmState::Resolved));
  ASSERT_TRUE(runner.WaitUntilIdle(kIdleDeadline));
  EXPECT_EQ(said_.Count("still ran after 1.5 s and was killed"), 2) << said_.Lines().size();
  EXPECT_EQ(said_.Count("(rh>60 firing)"), 1);
  EXPECT_EQ(said_.Lines().size(), 2u);
  // The script's own child went with it (gone, or a zombie waiting for its reaper).
  const std::string child = Read("child");
  ASSERT_FALSE(child.empty());
  const QString statPath =
      QStringLiteral("/proc/%1/stat").arg(QString::fromStdString(child).trimmed());
  auto running = [&] {
    QFile stat(statPath);
    return stat.open(QIODevice::ReadOnly) && stat.readAll().indexOf(") Z ") == -1;
  };
  // SIGKILL is sent; the child takes it when next scheduled.
  const auto deadline = std::chrono::steady_clock::now() + kIdleDeadline;
  while (running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(running()) << "the hook's child still runs";
}

TEST_F(AlarmHookRunner, AProgramThatCannotStartIsSaidOnce) {
  const QString notExecutable = dir_.filePath("plain.txt");
  QFile file(notExecutable);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  struct Case {
    QString program;
    const char* reason;
  };
  const Case cases[] = {{dir_.filePath("missing.sh"), "No such file or directory"},
                        {notExecutable, "Permission denied"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    TSaid said;
    TAlarmHookOptions options = Options(STDERR_FILENO);
    options.Sink = said.Sink();
    TAlarmHookRunner runner(c.program, options);
    for (int i = 0; i < 3; ++i)
      runner.Take(Event(i == 1 ? TAlarmState::Resolved : TAlarmState::Firing));
    ASSERT_TRUE(runner.WaitUntilIdle(kIdleDeadline));
    ASSERT_EQ(said.Lines().size(), 1u);
    EXPECT_NE(said.Lines()[0].find("cannot be started: " + std::string(c.reason)),
              std::string::npos)
        << said.Lines()[0];
  }
}

TEST_F(AlarmHookRunner, SaysAFailedRun) {
  const QString hook = Script("hook.sh", "exit 3\n");
  TAlarmHookRunner runner(hook, Options(STDERR_FILENO));
  runner.Take(Event(TAlarmState::Firing));
  ASSERT_TRUE(runner.WaitUntilIdle(kIdleDeadline));
  EXPECT_EQ(said_.Lines(), std::vector<std::string>{"alarm hook " + hook.toStdString() +
                                                    " (rh>60 firing) exited with status 3"});
}

TEST_F(AlarmHookRunner, AFloodOfOutputGoesThroughOrIsCutAtTheLimit) {
  // 8 MB to a file all goes through; to a pipe nobody reads, the program blocks, and is killed.
  const QString hook = Script("hook.sh", "head -c 8000000 /dev/zero\necho done >&2\n");
  {
    const int output = OpenOutput("output");
    TAlarmHookRunner runner(hook, Options(output));
    runner.Take(Event(TAlarmState::Firing));
    ASSERT_TRUE(runner.WaitUntilIdle(kIdleDeadline));
    ::close(output);
    EXPECT_EQ(QFileInfo(dir_.filePath("output")).size(), 8'000'005);
    EXPECT_EQ(said_.Lines(), std::vector<std::string>{});
  }
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  TAlarmHookOptions options = Options(pipe[1]);
  options.TimeLimit = 500ms;
  {
    TAlarmHookRunner runner(hook, options);
    runner.Take(Event(TAlarmState::Firing));
    runner.Take(Event(TAlarmState::Resolved));
    ASSERT_TRUE(runner.WaitUntilIdle(kIdleDeadline));
  }
  ::close(pipe[0]);
  ::close(pipe[1]);
  EXPECT_EQ(said_.Count("still ran after 0.5 s and was killed"), 2);
}

TEST_F(AlarmHookRunner, AtItsEndARunIsGivenItsGraceAndTheQueueDropped) {
  const QString hook =
      Script("hook.sh", "touch \"$(dirname \"$0\")/started-$VX_STATE\"\nsleep 300\n");
  TAlarmHookOptions options = Options(STDERR_FILENO);
  options.EndGrace = 200ms;
  const auto began = std::chrono::steady_clock::now();
  {
    TAlarmHookRunner runner(hook, options);
    runner.Take(Event(TAlarmState::Firing));
    runner.Take(Event(TAlarmState::Resolved));
    // The first run has started before the end comes.
    const auto deadline = std::chrono::steady_clock::now() + kIdleDeadline;
    while (!QFile::exists(dir_.filePath("started-firing")) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(QFile::exists(dir_.filePath("started-firing")));
  }
  // Far below the 30 s limit and the script's 300 s: the end did not wait for them.
  EXPECT_LT(std::chrono::steady_clock::now() - began, kIdleDeadline);
  EXPECT_FALSE(QFile::exists(dir_.filePath("started-resolved")));
  EXPECT_EQ(said_.Count("1 queued run(s) dropped at the end"), 1);
  EXPECT_EQ(said_.Count("(rh>60 firing) killed at the program's end"), 1);
}

}  // namespace
}  // namespace vx
