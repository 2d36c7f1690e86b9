#include "alarms/AlarmHookRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

extern char** environ;  // NOLINT: the C library's own

namespace vx {
namespace {

using TSteady = std::chrono::steady_clock;

// While a run or what it left goes on, the process table is read this often: an orphan that
// ended is reaped within it, and one that forked is found within it.
constexpr int kFollowEveryMs = 100;
// How many looks a child of the program whose environment cannot be read gets before it counts
// as no run's: an exec is over long before.
constexpr int kLooksAtAnUnreadable = 10;

const char* const kVariableNames[] = {"VX_STATE", "VX_ALARM", "VX_QUANTITY", "VX_VALUE",
                                      "VX_LIMIT", "VX_SINCE", "VX_AT",       "VX_MERGED"};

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

// Makes the program a child subreaper for as long as the runner lives; returns whether it was
// one before, to leave it as it found it.
int BecomeSubreaper() {
  int was = 0;
  ::prctl(PR_GET_CHILD_SUBREAPER, &was, 0, 0, 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  return was;
}

}  // namespace

struct TAlarmHookRunner::TRun {
  QString Rule;
  QString What;
  pid_t Pid = -1;  // its first process, leader of the run's session
  int PidFd = -1;  // -1: reaped by polling instead
  bool FirstReaped = false;
  std::vector<std::string> Variables;  // the event's, by which what it left is known
  // Every process of the run alive at the last look (its first among them until reaped), by
  // pid with its start: a pid that comes back with another start is another process.
  std::map<pid_t, std::uint64_t> Members;
  THookOutput Output;
  TSteady::time_point Deadline;               // SIGTERM then
  std::optional<TSteady::time_point> KillAt;  // SIGKILL then, once SIGTERM has gone
  bool Killed = false;                        // SIGKILL has gone: whatever is found gets it
};

std::vector<std::string> AlarmHookVariables(const TAlarmEvent& event, int merged) {
  const QString values[] = {StateWord(event.State),         event.Name,
                            QuantityWord(event.Quantity),   FormatAlarmNumber(event.Value),
                            FormatAlarmNumber(event.Limit), FormatIsoInstant(event.Since),
                            FormatIsoInstant(event.At),     QString::number(merged)};
  std::vector<std::string> variables;
  for (size_t i = 0; i < std::size(kVariableNames); ++i) {
    variables.push_back(std::string(kVariableNames[i]) + '=' + values[i].toStdString());
  }
  return variables;
}

TAlarmHookRunner::TAlarmHookRunner(QString program, TAlarmHookOptions options)
    : program_(std::move(program)),
      options_(std::move(options)),
      output_(options_.OutputFd),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      wasSubreaper_(BecomeSubreaper()),
      thread_([this] { Loop(); }) {}

TAlarmHookRunner::~TAlarmHookRunner() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(wake_);
  if (wasSubreaper_ == 0) ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
}

void TAlarmHookRunner::Take(const TAlarmEvent& event) {
  if (event.State == TAlarmState::Unwatched) return;
  TJob job{event.Name + QLatin1Char(' ') + StateWord(event.State), event, {}, 1};
  // The environment is copied here, on the thread that may change it, not in the runner's.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!IsOurVariable(*entry)) job.Inherited.emplace_back(*entry);
  }
  {
    const std::lock_guard lock(mutex_);
    std::deque<TJob>& queue = queues_[event.Name];
    queue.push_back(std::move(job));
    if (queue.size() > options_.MostWaiting) {
      // A rule whose events come faster than its runs end would fall ever further behind: the
      // waiting ones become one run for the latest, so its state is never one the rule left.
      int merged = 0;
      for (const TJob& waiting : queue) merged += waiting.Merged;
      TJob latest = std::move(queue.back());
      latest.Merged = merged;
      queue.clear();
      queue.push_back(std::move(latest));
    }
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
  // A write to an output whose reader has gone must not end the program (HookOutput).
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  std::optional<TSteady::time_point> endAt;
  for (;;) {
    StartQueued(endAt);
    if (!runs_.empty()) Follow(ReadProcessTable());
    EndWhatIsDue(endAt);
    for (const auto& run : runs_) run->Output.Read(output_);
    for (auto it = runs_.begin(); it != runs_.end();) {
      if (Over(**it)) {
        (*it)->Output.Finish(output_);
        it = runs_.erase(it);
      } else {
        ++it;
      }
    }

    bool more = false;  // a rule whose program did not start has its next event waiting
    {
      const std::lock_guard lock(mutex_);
      for (const auto& [rule, queue] : queues_) {
        if (!queue.empty() && !Going(rule) && !ending_) more = true;
      }
      const bool queued = std::any_of(queues_.begin(), queues_.end(),
                                      [](const auto& entry) { return !entry.second.empty(); });
      busy_ = queued || !runs_.empty();
      if (!busy_) idle_.notify_all();
      if (ending_ && runs_.empty()) return;
    }
    if (more) continue;
    if (!Wait()) return;
    for (const auto& run : runs_) {
      if (!run->FirstReaped) Reap(*run);
    }
  }
}

void TAlarmHookRunner::StartQueued(std::optional<TSteady::time_point>& endAt) {
  std::vector<std::pair<QString, TJob>> starting;
  size_t dropped = 0;
  {
    const std::lock_guard lock(mutex_);
    for (auto& [rule, queue] : queues_) {
      if (ending_) {
        for (const TJob& job : queue) dropped += static_cast<size_t>(job.Merged);
        queue.clear();
      } else if (!queue.empty() && !Going(rule)) {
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
}

void TAlarmHookRunner::EndWhatIsDue(const std::optional<TSteady::time_point>& endAt) {
  const TSteady::time_point now = TSteady::now();
  size_t leftAtTheEnd = 0;
  for (const auto& run : runs_) {
    if (!run->KillAt && (endAt || now >= run->Deadline) && !run->Members.empty()) {
      if (!run->FirstReaped) {
        Say(endAt ? QStringLiteral("alarm hook %1 (%2) killed at the program's end")
                        .arg(program_, run->What)
                  : QStringLiteral("alarm hook %1 (%2) still ran after %3 s and was killed")
                        .arg(program_, run->What, Seconds(options_.TimeLimit)));
      } else if (endAt) {
        leftAtTheEnd += run->Members.size();  // said once for all runs, below
      } else {
        Say(QStringLiteral("alarm hook %1 (%2): %3 process(es) it left behind still ran after "
                           "%4 s and were ended")
                .arg(program_, run->What)
                .arg(run->Members.size())
                .arg(Seconds(options_.TimeLimit)));
      }
      Signal(*run, SIGTERM);
      run->KillAt = now + (endAt ? options_.EndGrace : options_.KillGrace);
    }
    if (endAt && run->KillAt) run->KillAt = std::min(*run->KillAt, *endAt + options_.EndGrace);
    if (run->KillAt && !run->Killed && now >= *run->KillAt) {
      run->Killed = true;
      Signal(*run, SIGKILL);
    }
  }
  if (leftAtTheEnd > 0) {
    Say(QStringLiteral("alarm hook %1: %2 process(es) its runs left behind ended at the "
                       "program's end")
            .arg(program_)
            .arg(leftAtTheEnd));
  }
}

bool TAlarmHookRunner::Wait() {
  std::vector<pollfd> fds{{wake_, POLLIN, 0}};
  int timeoutMs = runs_.empty() ? -1 : kFollowEveryMs;
  bool toWrite = false;
  const TSteady::time_point now = TSteady::now();
  for (const auto& run : runs_) {
    if (run->PidFd >= 0 && !run->FirstReaped) fds.push_back({run->PidFd, POLLIN, 0});
    if (run->Output.WantsToRead()) fds.push_back({run->Output.ReadEnd(), POLLIN, 0});
    toWrite = toWrite || run->Output.HasWhatToWrite();
    const std::optional<TSteady::time_point> next = run->Killed   ? std::nullopt
                                                    : run->KillAt ? run->KillAt
                                                                  : std::optional(run->Deadline);
    if (next) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
      timeoutMs = std::min(timeoutMs, static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000)));
    }
  }
  if (toWrite && output_.PollFd() >= 0) fds.push_back({output_.PollFd(), POLLOUT, 0});
  if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) {
    Say(QStringLiteral("alarm hook %1: cannot wait for its runs: %2")
            .arg(program_, QString::fromStdString(ErrorText(errno))));
    return false;
  }
  std::uint64_t count = 0;
  while (::read(wake_, &count, sizeof count) > 0) {
  }
  return true;
}

void TAlarmHookRunner::StartRun(const QString& rule, TJob job) {
  const std::string program = program_.toStdString();
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  auto run = std::make_unique<TRun>();
  run->Variables = AlarmHookVariables(job.Event, job.Merged);
  std::vector<std::string> environment = std::move(job.Inherited);
  environment.insert(environment.end(), run->Variables.begin(), run->Variables.end());
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  // Without a pipe of its own (out of descriptors) the run writes to ours directly.
  const int outputFd = run->Output.Open() ? run->Output.WriteEnd() : options_.OutputFd;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // A session of its own: its group for the signals, its session to know what it left by.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int error =
      ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  run->Output.CloseWriteEnd();
  if (error != 0) {
    if (!toldCannotStart_) {
      toldCannotStart_ = true;
      Say(QStringLiteral("alarm hook %1 cannot be started: %2; the alarms go on without it")
              .arg(program_, QString::fromStdString(ErrorText(error))));
    }
    return;
  }
  if (job.Merged > 1) {
    Say(QStringLiteral("alarm hook %1 (%2) stands for %3 events of the rule that waited "
                       "(VX_MERGED); the runs before it fell behind")
            .arg(program_, job.What)
            .arg(job.Merged));
  }
  run->Rule = rule;
  run->Pid = pid;
  run->PidFd = PidFdOpen(pid);
  run->What = job.What;
  run->Deadline = TSteady::now() + options_.TimeLimit;
  run->Members.emplace(pid, 0);  // its start is read at the first look
  runs_.push_back(std::move(run));
}

void TAlarmHookRunner::Follow(const std::vector<TProcessEntry>& table) {
  const pid_t self = ::getpid();
  std::unordered_map<pid_t, const TProcessEntry*> byPid;
  std::unordered_multimap<pid_t, const TProcessEntry*> byParent;
  for (const TProcessEntry& entry : table) {
    byPid.emplace(entry.Pid, &entry);
    byParent.emplace(entry.Parent, &entry);
  }
  std::set<pid_t> known;  // in some run already
  for (const auto& run : runs_) {
    for (const auto& [pid, start] : run->Members) known.insert(pid);
  }
  std::set<std::pair<pid_t, std::uint64_t>> unreadable;  // to be looked at again
  std::map<std::pair<pid_t, std::uint64_t>, int> unreadableBefore = std::move(unreadable_);
  unreadable_.clear();

  for (const auto& run : runs_) {
    std::map<pid_t, std::uint64_t> found;
    if (!run->FirstReaped) {  // until reaped, whatever the table says
      const auto at = byPid.find(run->Pid);
      found.emplace(run->Pid, at == byPid.end() ? 0 : at->second->Start);
    }
    // Those seen before, if still the same processes.
    for (const auto& [pid, start] : run->Members) {
      const auto at = byPid.find(pid);
      if (at == byPid.end()) continue;
      if (start != 0 && at->second->Start != start) continue;
      found.emplace(pid, at->second->Start);
    }
    for (const TProcessEntry& entry : table) {
      // Left the run's session, and its parent is gone: ours now, known by the event's
      // variables.
      if (entry.Parent == self && known.count(entry.Pid) == 0 && entry.Session != run->Pid &&
          !entry.Zombie && notOurs_.count({entry.Pid, entry.Start}) == 0) {
        const std::optional<bool> holds = StartedWithEnvironment(entry.Pid, run->Variables);
        if (!holds) unreadable.emplace(entry.Pid, entry.Start);
        if (holds.value_or(false)) found.emplace(entry.Pid, entry.Start);
      }
    }
    // Then everything in the sessions of these (the run's own, and any one of them made with
    // setsid: a session's processes all descend from its leader, and its id stays taken while
    // one is in it, so a run whose sessions were seen empty is over before it could come round
    // again), and everything these started, whatever session it went to.
    size_t before = 0;
    do {
      before = found.size();
      std::set<pid_t> sessions{run->Pid};
      for (const auto& [pid, start] : found) {
        const auto at = byPid.find(pid);
        if (at != byPid.end()) sessions.insert(at->second->Session);
      }
      for (const TProcessEntry& entry : table) {
        if (sessions.count(entry.Session) != 0) found.emplace(entry.Pid, entry.Start);
      }
      std::vector<pid_t> parents;
      for (const auto& [pid, start] : found) parents.push_back(pid);
      while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        const auto [first, last] = byParent.equal_range(parent);
        for (auto it = first; it != last; ++it) {
          if (found.emplace(it->second->Pid, it->second->Start).second) {
            parents.push_back(it->second->Pid);
          }
        }
      }
    } while (found.size() != before);
    // Zombies: a child of the program is reaped (the first one by Reap, for its status); one
    // of another parent is that parent's.
    for (auto it = found.begin(); it != found.end();) {
      const auto at = byPid.find(it->first);
      const bool zombie = at != byPid.end() && at->second->Zombie;
      if (!zombie || it->first == run->Pid) {
        ++it;
        continue;
      }
      if (at->second->Parent == self) {
        int status = 0;
        ::waitpid(it->first, &status, WNOHANG);
      }
      it = found.erase(it);
    }
    // What appears after SIGTERM gets the signal its run is at.
    for (const auto& [pid, start] : found) {
      if (run->Members.count(pid) != 0 || pid == run->Pid) continue;
      if (run->Killed) {
        ::kill(pid, SIGKILL);
      } else if (run->KillAt) {
        ::kill(pid, SIGTERM);
      }
    }
    if (run->FirstReaped) found.erase(run->Pid);
    run->Members = std::move(found);
    for (const auto& [pid, start] : run->Members) known.insert(pid);
  }
  // A child of the program that is no run's was started by some other part of it, which waits
  // for it: it is not looked at again (a run's processes are all younger than the run). One
  // whose environment could not be read (in the middle of an exec) or a zombie is looked at
  // again, and no run ends meanwhile, for a while: one that stays so is no run's.
  std::set<std::pair<pid_t, std::uint64_t>> notOurs;
  for (const TProcessEntry& entry : table) {
    if (entry.Parent != self || known.count(entry.Pid) != 0) continue;
    const std::pair<pid_t, std::uint64_t> process{entry.Pid, entry.Start};
    // A zombie no run knows may be one whose children the table read before their parent
    // died: next time they are the program's, and their environment tells.
    if (notOurs_.count(process) == 0 && (unreadable.count(process) != 0 || entry.Zombie)) {
      const int looks = unreadableBefore[process] + 1;
      if (looks <= kLooksAtAnUnreadable) {
        unreadable_[process] = looks;
        continue;
      }
    }
    notOurs.emplace(process);
  }
  notOurs_ = std::move(notOurs);
}

void TAlarmHookRunner::Signal(TRun& run, int signal) {
  if (!run.FirstReaped) ::kill(-run.Pid, signal);  // its group; the id is taken until reaped
  for (const auto& [pid, start] : run.Members) ::kill(pid, signal);
}

void TAlarmHookRunner::Reap(TRun& run) {
  int status = 0;
  const pid_t reaped = ::waitpid(run.Pid, &status, WNOHANG);
  // ECHILD: SIGCHLD ignored by the program, the kernel reaped it; its status is gone.
  if (reaped != run.Pid && !(reaped < 0 && errno == ECHILD)) return;
  run.FirstReaped = true;
  run.Members.erase(run.Pid);
  if (run.PidFd >= 0) ::close(run.PidFd);
  run.PidFd = -1;
  if (reaped != run.Pid || run.KillAt) return;  // a killed one was said when it was killed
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

bool TAlarmHookRunner::Going(const QString& rule) const {
  return std::any_of(runs_.begin(), runs_.end(),
                     [&](const auto& run) { return run->Rule == rule && !run->FirstReaped; });
}

bool TAlarmHookRunner::Over(const TRun& run) const {
  return run.FirstReaped && run.Members.empty() && unreadable_.empty();
}

void TAlarmHookRunner::Say(const QString& text) const {
  options_.Sink(TSeverity::Warning, text);
}

}  // namespace vx
