/*
 * Turns alarm events into child processes. Take(), on the caller's thread, builds the whole
 * environment of a run, queues it under the rule's name and writes to an eventfd. The loop on the
 * runner's thread starts at most one child per rule at a time, sleeps in poll() on the eventfd and
 * the children's pidfds, reaps what ended and kills what passed its deadline. The mutex guards the
 * queues and the two flags, while the runs belong to the loop and need no lock. The destructor
 * raises the end flag, wakes the loop and joins it.
 */
#include "alarms/AlarmHookRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

extern char** environ;  // NOLINT: the C library's own

namespace vx {
namespace {

using TSteady = std::chrono::steady_clock;

// Reaping by polling when pidfds are not there (kernels before 5.3).
constexpr int kPollForExitMs = 50;

// The order has to match the values array in AlarmHookVariables, which pairs the two by index.
const char* const kVariableNames[] = {"VX_STATE", "VX_ALARM", "VX_QUANTITY", "VX_VALUE",
                                      "VX_LIMIT", "VX_SINCE", "VX_AT"};

// The '=' has to follow the name directly, so "VX_AT=1" is ours and "VX_ATTIC=1" is not; the size
// test keeps the index in range.
bool IsOurVariable(const char* entry) {
  const std::string_view text(entry);
  return std::any_of(std::begin(kVariableNames), std::end(kVariableNames), [&](const char* name) {
    const std::string_view prefix(name);
    return text.size() > prefix.size() && text.substr(0, prefix.size()) == prefix &&
           text[prefix.size()] == '=';
  });
}

// Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage, so the call is made directly.
int PidFdOpen(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

std::string ErrorText(int error) {
  return std::system_category().message(error);
}

QString Seconds(std::chrono::milliseconds duration) {
  return FormatAlarmNumber(static_cast<double>(duration.count()) / 1000.0);
}

}  // namespace

std::vector<std::string> AlarmHookVariables(const TAlarmEvent& event) {
  const QString values[] = {StateWord(event.State),         event.Name,
                            QuantityWord(event.Quantity),   FormatAlarmNumber(event.Value),
                            FormatAlarmNumber(event.Limit), FormatIsoInstant(event.Since),
                            FormatIsoInstant(event.At)};
  std::vector<std::string> variables;
  for (size_t i = 0; i < std::size(kVariableNames); ++i) {
    variables.push_back(std::string(kVariableNames[i]) + '=' + values[i].toStdString());
  }
  return variables;
}

TAlarmHookRunner::TAlarmHookRunner(QString program, TAlarmHookOptions options)
    : program_(std::move(program)),
      options_(std::move(options)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_([this] { Loop(); }) {}

TAlarmHookRunner::~TAlarmHookRunner() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
  // The loop still polls and reads the eventfd until it returns, so the join comes before the
  // close; it can take the end grace of a running program.
  thread_.join();
  ::close(wake_);
}

void TAlarmHookRunner::Take(const TAlarmEvent& event) {
  if (event.State == TAlarmState::Unwatched) return;
  TJob job{event.Name + QLatin1Char(' ') + StateWord(event.State), {}};
  // The environment is copied here, on the thread that may change it, not in the runner's.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Variables of ours that we inherited are left out, or the program would find a name twice.
    if (!IsOurVariable(*entry)) job.Environment.emplace_back(*entry);
  }
  for (std::string& variable : AlarmHookVariables(event)) {
    job.Environment.push_back(std::move(variable));
  }
  {
    const std::lock_guard lock(mutex_);
    queues_[event.Name].push_back(std::move(job));
    // Set here, not in the loop, so that a WaitUntilIdle() right after Take() does not see the
    // runner as still idle.
    busy_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

bool TAlarmHookRunner::WaitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return !busy_; });
}

void TAlarmHookRunner::Loop() {
  std::optional<TSteady::time_point> endAt;
  for (;;) {
    // Jobs are taken out under the lock but started after it, so Take() does not wait for a spawn.
    std::vector<std::pair<QString, TJob>> starting;
    size_t dropped = 0;
    {
      const std::lock_guard lock(mutex_);
      for (auto& [rule, queue] : queues_) {
        if (ending_) {
          dropped += queue.size();
          queue.clear();
        } else if (!queue.empty() && runs_.count(rule) == 0) {
          starting.emplace_back(rule, std::move(queue.front()));
          queue.pop_front();
        }
      }
      if (ending_ && !endAt) endAt = TSteady::now();
    }
    if (dropped > 0) {
      Say(QStringLiteral("alarm hook %1: %2 queued run(s) dropped at the end")
              .arg(program_)
              .arg(dropped));
    }
    for (auto& [rule, job] : starting) StartRun(rule, std::move(job));
    if (endAt) {
      // The end is a fixed instant, so later passes do not push it on. With a grace of 2 s, a run
      // with 25 s left gets 2 s, and one with 1 s left keeps its 1 s.
      for (auto& [rule, run] : runs_)
        run.Deadline = std::min(run.Deadline, *endAt + options_.EndGrace);
    }
    bool more = false;  // a rule whose program did not start has its next event waiting
    {
      const std::lock_guard lock(mutex_);
      for (const auto& [rule, queue] : queues_) {
        if (!queue.empty() && runs_.count(rule) == 0) more = true;
      }
      const bool queued = std::any_of(queues_.begin(), queues_.end(),
                                      [](const auto& entry) { return !entry.second.empty(); });
      busy_ = queued || !runs_.empty();
      if (!busy_) idle_.notify_all();
      if (ending_ && runs_.empty()) return;
    }
    // Nothing may wake poll() for such an event, so the loop goes round again before it sleeps.
    if (more) continue;

    std::vector<pollfd> fds{{wake_, POLLIN, 0}};
    int timeoutMs = -1;
    const TSteady::time_point now = TSteady::now();
    for (const auto& [rule, run] : runs_) {
      if (run.PidFd >= 0) fds.push_back({run.PidFd, POLLIN, 0});
      int wait = run.PidFd >= 0 ? -1 : kPollForExitMs;
      if (!run.Killed) {
        // Rounded up, as 0.4 ms cut to 0 would make poll() return at once, again and again, until
        // the deadline. Capped at a minute, a longer wait just takes another pass.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(run.Deadline - now).count();
        const int leftMs = static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
        wait = wait < 0 ? leftMs : std::min(wait, leftMs);
      }
      if (wait >= 0) timeoutMs = timeoutMs < 0 ? wait : std::min(timeoutMs, wait);
    }
    if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) {
      Say(QStringLiteral("alarm hook %1: cannot wait for its runs: %2")
              .arg(program_, QString::fromStdString(ErrorText(errno))));
      return;
    }
    std::uint64_t count = 0;
    // A read sets the counter to 0 and the next one fails, as the eventfd does not block. The
    // queues are looked at after this, so an event queued in between is not missed.
    while (::read(wake_, &count, sizeof count) > 0) {
    }

    std::vector<QString> ended;
    // Each run is asked, whatever woke poll(); the ended ones are erased afterwards, since erasing
    // inside the loop would break its iterator.
    for (auto& [rule, run] : runs_) {
      int status = 0;
      const pid_t reaped = ::waitpid(run.Pid, &status, WNOHANG);
      if (reaped == run.Pid || (reaped < 0 && errno == ECHILD)) {
        // ECHILD: SIGCHLD ignored by the program, the kernel reaped it; its status is gone.
        Reap(rule, run, reaped == run.Pid ? status : 0);
        ended.push_back(rule);
      }
    }
    for (const QString& rule : ended) runs_.erase(rule);
    const TSteady::time_point later = TSteady::now();
    // Ended runs are gone from the map by now, so the group kill does not reach for a reaped pid.
    // A killed run stays until it is reaped, which holds back its rule's next event.
    for (auto& [rule, run] : runs_) {
      if (run.Killed || later < run.Deadline) continue;
      ::kill(-run.Pid, SIGKILL);
      run.Killed = true;
      Say(endAt ? QStringLiteral("alarm hook %1 (%2) killed at the program's end")
                      .arg(program_, run.What)
                : QStringLiteral("alarm hook %1 (%2) still ran after %3 s and was killed")
                      .arg(program_, run.What, Seconds(options_.TimeLimit)));
    }
  }
}

void TAlarmHookRunner::StartRun(const QString& rule, TJob job) {
  const std::string program = program_.toStdString();
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  std::vector<char*> envp;
  // The pointers lead into job.Environment, which job, taken by value, keeps alive until the spawn
  // is done.
  for (std::string& variable : job.Environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, options_.OutputFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, options_.OutputFd, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);  // its own group, so a kill reaches its children
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int error =
      ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    // Told once in the runner's life, or each event would repeat it.
    if (!toldCannotStart_) {
      toldCannotStart_ = true;
      Say(QStringLiteral("alarm hook %1 cannot be started: %2; the alarms go on without it")
              .arg(program_, QString::fromStdString(ErrorText(error))));
    }
    return;
  }
  TRun run;
  run.Pid = pid;
  run.PidFd = PidFdOpen(pid);
  run.What = job.What;
  run.Deadline = TSteady::now() + options_.TimeLimit;
  runs_.emplace(rule, std::move(run));
}

void TAlarmHookRunner::Reap(const QString& /*rule*/, TRun& run, int status) {
  if (run.PidFd >= 0) ::close(run.PidFd);
  if (run.Killed) return;  // said when it was killed
  // A status of 0, also put in when the real one is gone, says nothing.
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    Say(QStringLiteral("alarm hook %1 (%2) exited with status %3")
            .arg(program_, run.What)
            .arg(WEXITSTATUS(status)));
  } else if (WIFSIGNALED(status)) {
    Say(QStringLiteral("alarm hook %1 (%2) ended by signal %3")
            .arg(program_, run.What)
            .arg(WTERMSIG(status)));
  }
}

void TAlarmHookRunner::Say(const QString& text) const {
  options_.Sink(TSeverity::Warning, text);
}

}  // namespace vx
