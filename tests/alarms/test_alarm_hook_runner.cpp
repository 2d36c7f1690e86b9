#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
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

// A sleep's length no other process on the machine uses: another run of these tests (a second
// checkout's suite) has another process id.
std::string Marker(int n) {
  return std::to_string(100'000'000LL + static_cast<long long>(::getpid()) * 10 + n);
}

// The processes whose command line holds the marker (a sleep of an odd length no other test
// uses), zombies not counted: what a hook left running.
std::vector<std::string> ProcessesWith(const std::string& marker) {
  std::vector<std::string> found;
  const QDir proc(QStringLiteral("/proc"));
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    entry.toInt(&number);
    if (!number) continue;
    QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
    if (!stat.open(QIODevice::ReadOnly) || stat.readAll().indexOf(") Z ") != -1) continue;
    QFile cmdline(proc.filePath(entry + QStringLiteral("/cmdline")));
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    QByteArray text = cmdline.readAll();
    text.replace('\0', ' ');
    if (text.contains(marker.c_str()))
      found.push_back(entry.toStdString() + ": " + text.toStdString());
  }
  return found;
}

// Zombies among the test's own children: what a reaper left unreaped.
std::vector<std::string> ZombieChildren() {
  std::vector<std::string> found;
  const QDir proc(QStringLiteral("/proc"));
  const QByteArray parent = " " + QByteArray::number(::getpid()) + " ";
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close >= 0 && text.mid(close + 1).startsWith(" Z" + parent)) {
      found.push_back(text.toStdString());
    }
  }
  return found;
}

// Waits until no process holds the marker; the ones still there at the deadline.
std::vector<std::string> LeftRunning(const std::string& marker) {
  const auto deadline = std::chrono::steady_clock::now() + kIdleDeadline;
  std::vector<std::string> left = ProcessesWith(marker);
  while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    left = ProcessesWith(marker);
  }
  return left;
}

// Ends whatever a failed check left holding the marker, so no test leaves a process behind.
void EndLeftovers(const std::string& marker) {
  for (const std::string& line : ProcessesWith(marker)) ::kill(std::stoi(line), SIGKILL);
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
            "VX_MERGED=1\n"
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

TEST_F(AlarmHookRunner, WhatARunLeftBehindIsEndedAtItsTimeLimit) {
  // Each hook leaves something running, in its session or out of it (setsid), with its parent
  // gone or alive, one that ignores SIGTERM; the run's own process exits at once or hangs.
  struct Case {
    const char* name;
    std::string body;
    const char* said;
  };
  const std::string marker = Marker(1);
  const Case cases[] = {
      {"in its session", "sleep " + marker + " &\n", "1 process(es) it left behind still ran"},
      {"out of its session", "setsid sleep " + marker + " &\n",
       "1 process(es) it left behind still ran"},
      {"out of its session, its parent alive", "setsid sh -c 'sleep " + marker + " & wait' &\n",
       "2 process(es) it left behind still ran"},
      {"out of its session, its grandparent gone",
       "setsid sh -c 'sleep " + marker + " & exit 0' &\n",
       "1 process(es) it left behind still ran"},
      {"out of its session by a double fork", "setsid sh -c '(sleep " + marker + " &); exit 0' &\n",
       "1 process(es) it left behind still ran"},
      {"deaf to SIGTERM", "sh -c 'trap \"\" TERM; sleep " + marker + "; :' &\n",
       "2 process(es) it left behind still ran"},
      {"beside its hanging first", "setsid sleep " + marker + " &\nsleep " + marker + "\n",
       "still ran after 1.5 s and was killed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSaid said;
    TAlarmHookOptions options = Options(STDERR_FILENO);
    options.Sink = said.Sink();
    options.TimeLimit = 1500ms;
    options.KillGrace = 300ms;
    {
      TAlarmHookRunner runner(Script("leaves.sh", c.body), options);
      runner.Take(Event(TAlarmState::Firing));
      // Before the limit what it left still runs: the run is not over.
      EXPECT_FALSE(runner.WaitUntilIdle(500ms));
      EXPECT_FALSE(ProcessesWith(marker).empty());
      EXPECT_TRUE(runner.WaitUntilIdle(kIdleDeadline));
      EXPECT_EQ(ProcessesWith(marker), std::vector<std::string>{});
    }
    EXPECT_EQ(LeftRunning(marker), std::vector<std::string>{});
    EndLeftovers(marker);
    EXPECT_EQ(ZombieChildren(), std::vector<std::string>{});
    EXPECT_EQ(said.Count(c.said), 1) << (said.Lines().empty() ? "" : said.Lines()[0]);
    EXPECT_EQ(said.Lines().size(), 1u);
  }
}

TEST_F(AlarmHookRunner, WhatARunLeftBehindIsEndedAtTheEnd) {
  const std::string marker = Marker(2);
  TAlarmHookOptions options = Options(STDERR_FILENO);
  options.EndGrace = 300ms;
  // Each run leaves three behind, one deaf to SIGTERM, and notes its own pid as it exits.
  const QString hook =
      Script("leaves.sh", "sleep " + marker + " &\nsetsid sh -c 'trap \"\" TERM; sleep " + marker +
                              "; :' &\necho $$ > \"$(dirname \"$0\")/pid-$VX_VALUE\"\n");
  {
    TAlarmHookRunner runner(hook, options);
    runner.Take(Event(TAlarmState::Firing, "rh>60", 61));
    runner.Take(Event(TAlarmState::Firing, "rh>70", 71));
    // Both runs' own processes have gone (reaped), what they left still runs.
    auto ended = [&](const char* name) {
      const std::string pid = Read(name);
      return !pid.empty() &&
             !QFile::exists(QStringLiteral("/proc/%1").arg(QString::fromStdString(pid).trimmed()));
    };
    const auto deadline = std::chrono::steady_clock::now() + kIdleDeadline;
    while (!(ended("pid-61") && ended("pid-71") && ProcessesWith(marker).size() == 6) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(ended("pid-61") && ended("pid-71"));
    ASSERT_EQ(ProcessesWith(marker).size(), 6u);
  }
  // The end waited for all of them, the deaf ones' SIGKILL included, and said it once.
  EXPECT_EQ(ProcessesWith(marker), std::vector<std::string>{});
  EndLeftovers(marker);
  EXPECT_EQ(said_.Lines(), std::vector<std::string>{"alarm hook " + hook.toStdString() +
                                                    ": 6 process(es) its runs left behind ended "
                                                    "at the program's end"});
}

TEST_F(AlarmHookRunner, ChildrenOfOtherPartsOfTheProgramAreLeftToThem) {
  // The runner makes the program a subreaper and reaps what its runs leave; a child some other
  // part started, and waits for itself, keeps its status for that part.
  const std::string marker = Marker(3);
  const QString hook = Script("leaves.sh", "setsid sleep " + marker + " &\n");
  TAlarmHookOptions options = Options(STDERR_FILENO);
  options.TimeLimit = 5s;  // the runner keeps looking at the program's children meanwhile
  options.KillGrace = 200ms;
  TAlarmHookRunner runner(hook, options);
  runner.Take(Event(TAlarmState::Firing));

  QProcess process;
  process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 5")});
  ASSERT_TRUE(process.waitForFinished(30'000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 5);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", "exit 7", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Its zombie lies there while the runner looks at the program's children several times.
  const QString statPath = QStringLiteral("/proc/%1/stat").arg(child);
  auto zombie = [&] {
    QFile stat(statPath);
    return stat.open(QIODevice::ReadOnly) && stat.readAll().indexOf(") Z ") != -1;
  };
  const auto deadline = std::chrono::steady_clock::now() + kIdleDeadline;
  while (!zombie() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(zombie());
  std::this_thread::sleep_for(500ms);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WNOHANG), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_TRUE(runner.WaitUntilIdle(kIdleDeadline));
  EXPECT_EQ(LeftRunning(marker), std::vector<std::string>{});
  EndLeftovers(marker);
}

TEST_F(AlarmHookRunner, EventsThatWaitTooLongAreMergedIntoOneForTheLatest) {
  // Each run takes longer than events come; more than ten waiting become one run for the latest
  // event, which says how many it stands for.
  const QString hook = Script("hook.sh",
                              "echo \"$VX_STATE $VX_VALUE $VX_MERGED\" >> "
                              "\"$(dirname \"$0\")/runs-$VX_QUANTITY\"\n"
                              "sleep 0.3\n");
  TAlarmHookRunner runner(hook, Options(STDERR_FILENO));
  constexpr int kEvents = 40;
  for (int i = 1; i <= kEvents; ++i) {
    runner.Take(Event(i % 2 == 1 ? TAlarmState::Firing : TAlarmState::Resolved, "rh>60", i));
  }
  // Another rule's events are its own.
  TAlarmEvent other = Event(TAlarmState::Firing, "t<2", -1);
  other.Quantity = TAlarmQuantity::Temperature;
  runner.Take(other);
  ASSERT_TRUE(runner.WaitUntilIdle(kIdleDeadline));

  std::vector<std::string> runs;
  int events = 0;
  int lastValue = 0;
  std::istringstream text(Read("runs-rh"));
  for (std::string line; std::getline(text, line);) {
    std::istringstream fields(line);
    std::string state;
    int value = 0;
    int merged = 0;
    fields >> state >> value >> merged;
    EXPECT_GT(value, lastValue) << line;  // in the order of the events
    EXPECT_GE(merged, 1) << line;
    EXPECT_EQ(state, value % 2 == 1 ? "firing" : "resolved") << line;
    lastValue = value;
    events += merged;
    runs.push_back(line);
  }
  // Every event is counted once; at most ten waited behind the first before the merge, and
  // the last run is the rule's latest state.
  EXPECT_EQ(events, kEvents);
  EXPECT_LE(runs.size(), 12u);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.back().rfind("resolved 40 ", 0), 0u) << runs.back();
  EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [](const std::string& run) {
    return run.substr(run.rfind(' ')) != " 1";
  }));
  EXPECT_EQ(Read("runs-t"), "firing -1 1\n");
  EXPECT_GE(said_.Count("events of the rule that waited (VX_MERGED)"), 1);
}

TEST_F(AlarmHookRunner, EachOfOurVariablesIsThereOnceWhateverTheProgramInherited) {
  // env is no shell: it prints the environment as it came, a duplicate too (which getenv,
  // Python and Perl would read as the stale one).
  const char* const names[] = {"VX_STATE", "VX_ALARM", "VX_QUANTITY", "VX_VALUE",
                               "VX_LIMIT", "VX_SINCE", "VX_AT",       "VX_MERGED"};
  for (const char* name : names) ::setenv(name, "stale", 1);
  const int output = OpenOutput("output");
  {
    TAlarmHookRunner runner(QStringLiteral("env"), Options(output));
    runner.Take(Event(TAlarmState::Firing));
    EXPECT_TRUE(runner.WaitUntilIdle(kIdleDeadline));
  }
  for (const char* name : names) ::unsetenv(name);
  ::close(output);
  const std::string seen = Read("output");
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::istringstream lines(seen);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(std::string(name) + '=', 0) == 0) {
        ++count;
        EXPECT_NE(line, std::string(name) + "=stale");
      }
    }
    EXPECT_EQ(count, 1);
  }
  EXPECT_NE(seen.find("\nVX_STATE=firing\n"), std::string::npos);
  EXPECT_NE(seen.find("\nVX_MERGED=1\n"), std::string::npos);
}

TEST_F(AlarmHookRunner, OutputGoesOnInWholeLinesAndEndsWithALineEnd) {
  // One rule's run writes half a line, waits, and ends it; another's writes a line in between;
  // a third leaves its last line open, and what it left behind writes after it has exited.
  const QString hook = Script("hook.sh",
                              "case $VX_QUANTITY in\n"
                              "rh) printf 'half'; sleep 0.6; printf ' and whole\\n' ;;\n"
                              "t) sleep 0.2; printf 'between\\n' ;;\n"
                              "dp) sleep 1; printf 'open'; (sleep 0.3; printf ' behind') & ;;\n"
                              "esac\n");
  const int output = OpenOutput("output");
  {
    TAlarmHookRunner runner(hook, Options(output));
    runner.Take(Event(TAlarmState::Firing, "rh>60"));
    TAlarmEvent other = Event(TAlarmState::Firing, "t<2");
    other.Quantity = TAlarmQuantity::Temperature;
    runner.Take(other);
    other.Quantity = TAlarmQuantity::DewPoint;
    other.Name = QStringLiteral("dp>12");
    runner.Take(other);
    EXPECT_TRUE(runner.WaitUntilIdle(kIdleDeadline));
  }
  ::close(output);
  EXPECT_EQ(Read("output"), "between\nhalf and whole\nopen behind\n");
}
TEST_F(AlarmHookRunner, AnOutputWhoseReaderHasGoneCostsNothing) {
  // The journal's reader gone: the run's lines are lost, the program neither dies of SIGPIPE
  // (left at its default here) nor spins while the run goes on.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);
  const QString hook = Script("hook.sh", "echo one\nsleep 1\necho two\n");
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  {
    TAlarmHookRunner runner(hook, Options(ends[1]));
    runner.Take(Event(TAlarmState::Firing));
    EXPECT_TRUE(runner.WaitUntilIdle(kIdleDeadline));
  }
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  ::close(ends[1]);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  const double cpu = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) -
                     seconds(before.ru_stime);
  EXPECT_LT(cpu, 0.5) << "the runner spun over the second the run slept";
  EXPECT_EQ(said_.Lines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vx
