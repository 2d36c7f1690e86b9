#pragma once
// The alarms of one program run, built from the command line: the rules, the state machine and
// the outputs asked for (the journal line always, the firing table for the metrics always, the
// user's program with --on-alarm, desktop notifications in a window run). The program adds it
// to the sample road and drives Start, Stop and Tick; everything else happens inside.

#include <QString>
#include <QStringList>
#include <memory>

#include "alarms/AlarmFiringTable.h"
#include "alarms/AlarmHookRunner.h"
#include "alarms/AlarmJournal.h"
#include "alarms/AlarmMachine.h"
#include "alarms/DesktopNotifier.h"

namespace vx {

struct TAlarmOptions {
  QStringList Rules;     // the texts of --alarm, in their order
  QString HookProgram;   // --on-alarm; empty: none
  bool Desktop = false;  // notifications over the session bus (a window run)
  TAlarmClock Clock = CurrentAlarmInstant;
  // Where the journal lines go; called on the user-interface thread. The hook runner's own
  // messages come from its thread and go where Hook.Sink says (standard error by default).
  TDiagnosticSink Sink = StandardErrorSink();
  TAlarmHookOptions Hook;
};

class TAlarms final : public ISampleListener {
 public:
  // Refuses a rule that cannot be read and a name given twice; the error names the rule.
  static TResult<std::unique_ptr<TAlarms>> Create(TAlarmOptions options);

  bool Empty() const { return machine_.Rules().empty(); }

  void PollAnswered(const TPollAnswered& poll) override { machine_.PollAnswered(poll); }
  void Start() { machine_.Start(); }
  void Stop() { machine_.Stop(); }
  void Tick() { machine_.Tick(); }
  void MeasuringStarted() override { Start(); }
  void MeasuringStopped() override { Stop(); }

  // One more output (a caption that follows the events); not owned.
  void AddOutput(IAlarmOutput& output) { machine_.AddOutput(output); }

  // For the metrics, from any thread: every rule, firing or not.
  const TAlarmFiringTable& Firing() const { return firing_; }
  // For the caption: the names of the rules firing now.
  QStringList FiringNames() const { return machine_.FiringNames(); }

  // Waits until every run of --on-alarm queued so far has ended; true at once without one.
  bool WaitForHooks(std::chrono::milliseconds timeout) {
    return !hook_ || hook_->WaitUntilIdle(timeout);
  }

 private:
  TAlarms(const std::vector<TAlarmRule>& rules, TAlarmOptions options);

  TAlarmFiringTable firing_;
  TAlarmJournal journal_;
  std::unique_ptr<TAlarmHookRunner> hook_;
  std::unique_ptr<TDesktopNotifier> desktop_;
  TAlarmMachine machine_;
};

}  // namespace vx
