#pragma once
// --on-alarm PROGRAM: the user's program, started for each event of a rule with the event in its
// environment (VX_STATE, VX_ALARM, VX_QUANTITY, VX_VALUE, VX_LIMIT, VX_SINCE, VX_AT, VX_MERGED),
// no shell and no arguments. It starts with an empty signal mask and every signal at its
// default (the program blocks its termination signals and may ignore SIGPIPE; a child would
// inherit both), in a session of its own, input from /dev/null, output through a pipe of the
// run's to ours (the journal) a whole line at a time. One run at a time per rule, later events
// of that rule queued in order, more than a few merged into one for the latest.
//
// A run is everything it started: its own process, what that left running behind it, also what
// left its session with setsid. The runner makes the program a child subreaper, so whatever a
// run leaves becomes the program's child instead of init's, and finds it by its session, by
// its parent, or by the event's variables in the environment it started with. At the time
// limit and at the runner's end all of it is sent SIGTERM, then SIGKILL. The runner waits for
// and reaps only the processes it knows as a run's: a child of the program that some other part
// started (and will wait for itself) is never touched. Runs are started and reaped by a thread
// of the runner's own, so Take() never waits for a program.

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "alarms/AlarmOutput.h"
#include "alarms/HookOutput.h"
#include "alarms/ProcessTable.h"
#include "platform/base/Diagnostic.h"

namespace vx {

struct TAlarmHookOptions {
  // From a run's start until what is left of it is sent SIGTERM.
  std::chrono::milliseconds TimeLimit{30'000};
  // From SIGTERM at the time limit until SIGKILL.
  std::chrono::milliseconds KillGrace{2'000};
  // At the runner's end, what runs is sent SIGTERM and given this long before SIGKILL; runs not
  // yet started are dropped.
  std::chrono::milliseconds EndGrace{2'000};
  // More events of one rule than this waiting are merged into one run for the latest.
  size_t MostWaiting = 10;
  int OutputFd = 2;  // the program's standard output and error go here
  // Called from the runner's thread, so it must be safe there (the default writes one line).
  TDiagnosticSink Sink = StandardErrorSink();
};

// The variables of one event, "NAME=value", in the order listed above; merged: how many events
// the run stands for.
std::vector<std::string> AlarmHookVariables(const TAlarmEvent& event, int merged = 1);

class TAlarmHookRunner final : public IAlarmOutput {
 public:
  explicit TAlarmHookRunner(QString program, TAlarmHookOptions options = {});
  ~TAlarmHookRunner() override;
  TAlarmHookRunner(const TAlarmHookRunner&) = delete;
  TAlarmHookRunner& operator=(const TAlarmHookRunner&) = delete;

  // Queues a run for a firing, a resolution or a reminder; an Unwatched event starts nothing
  // (its state is not one the program knows).
  void Take(const TAlarmEvent& event) override;

  // Waits until every queued run has ended, with all it left behind; false when the timeout
  // came first.
  bool WaitUntilIdle(std::chrono::milliseconds timeout);

 private:
  struct TJob {
    QString What;  // "rh>60 firing", for the messages
    TAlarmEvent Event;
    std::vector<std::string> Inherited;  // the program's environment without our variables
    int Merged = 1;                      // how many events it stands for
  };
  struct TRun;

  void Loop();
  // The next event of each rule whose run's first process has ended; at the end, none.
  void StartQueued(std::optional<std::chrono::steady_clock::time_point>& endAt);
  void StartRun(const QString& rule, TJob job);
  // SIGTERM at the time limit or the end, SIGKILL after the grace.
  void EndWhatIsDue(const std::optional<std::chrono::steady_clock::time_point>& endAt);
  // Until something may have changed; false when waiting fails.
  bool Wait();
  void Follow(const std::vector<TProcessEntry>& table);
  void Signal(TRun& run, int signal);
  void Reap(TRun& run);
  bool Going(const QString& rule) const;  // its run's first process still runs
  bool Over(const TRun& run) const;
  void Say(const QString& text) const;

  const QString program_;
  const TAlarmHookOptions options_;
  const THookOutputTarget output_;
  const int wake_;  // an eventfd: work queued or the end asked for
  const int wasSubreaper_;

  std::mutex mutex_;
  std::condition_variable idle_;
  std::map<QString, std::deque<TJob>> queues_;  // per rule
  bool ending_ = false;
  bool busy_ = false;  // a run goes on or is queued

  // Owned by the runner's thread.
  std::vector<std::unique_ptr<TRun>> runs_;
  bool toldCannotStart_ = false;
  std::set<std::pair<pid_t, std::uint64_t>> notOurs_;  // children of the program, no run's
  // Children of the program whose environment could not be read yet, with the looks so far.
  std::map<std::pair<pid_t, std::uint64_t>, int> unreadable_;

  std::thread thread_;  // last: starts once the rest is built
};

}  // namespace vx
