#pragma once
// --on-alarm PROGRAM: the user's program, started for each event of a rule with the event in its
// environment (VX_STATE, VX_ALARM, VX_QUANTITY, VX_VALUE, VX_LIMIT, VX_SINCE, VX_AT), no shell
// and no arguments. It starts with an empty signal mask and every signal at its default (the
// program blocks its termination signals and may ignore SIGPIPE; a child would inherit both),
// in a process group of its own, input from /dev/null, output to ours (the journal). One run
// at a time per rule, later events of that rule queued in order; a run is killed (its group)
// at the time limit. Runs are started and reaped by a thread of the runner's own, so Take()
// never waits for a program.

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alarms/AlarmOutput.h"
#include "platform/base/Diagnostic.h"

namespace vx {

struct TAlarmHookOptions {
  std::chrono::milliseconds TimeLimit{30'000};
  // At the runner's end, a run still going is given this long before it is killed; runs not
  // yet started are dropped.
  std::chrono::milliseconds EndGrace{2'000};
  int OutputFd = 2;  // the program's standard output and error go here
  // Called from the runner's thread, so it must be safe there (the default writes one line).
  TDiagnosticSink Sink = StandardErrorSink();
};

// The variables of one event, "NAME=value", in the order listed above.
std::vector<std::string> AlarmHookVariables(const TAlarmEvent& event);

class TAlarmHookRunner final : public IAlarmOutput {
 public:
  explicit TAlarmHookRunner(QString program, TAlarmHookOptions options = {});
  ~TAlarmHookRunner() override;
  TAlarmHookRunner(const TAlarmHookRunner&) = delete;
  TAlarmHookRunner& operator=(const TAlarmHookRunner&) = delete;

  // Queues a run for a firing, a resolution or a reminder; an Unwatched event starts nothing
  // (its state is not one the program knows).
  void Take(const TAlarmEvent& event) override;

  // Waits until every queued run has ended; false when the timeout came first.
  bool WaitUntilIdle(std::chrono::milliseconds timeout);

 private:
  struct TJob {
    QString What;  // "rh>60 firing", for the messages
    std::vector<std::string> Environment;
  };
  struct TRun {
    int Pid = -1;
    int PidFd = -1;  // -1: reaped by polling instead
    QString What;
    std::chrono::steady_clock::time_point Deadline;
    bool Killed = false;
  };

  void Loop();
  void StartRun(const QString& rule, TJob job);
  void Reap(const QString& rule, TRun& run, int status);
  void Say(const QString& text) const;

  const QString program_;
  const TAlarmHookOptions options_;
  const int wake_;  // an eventfd: work queued or the end asked for

  std::mutex mutex_;
  std::condition_variable idle_;
  std::map<QString, std::deque<TJob>> queues_;  // per rule
  bool ending_ = false;
  bool busy_ = false;  // a run goes on or is queued

  // Owned by the runner's thread.
  std::map<QString, TRun> runs_;
  bool toldCannotStart_ = false;

  std::thread thread_;  // last: starts once the rest is built
};

}  // namespace vx
