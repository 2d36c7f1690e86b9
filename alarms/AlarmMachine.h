#pragma once
// The alarm rules at work: each answered poll and each tick moves every rule between ok,
// pending (the condition holds, its delay runs) and firing, and the changes go to the outputs.
// Plain logic: no widgets, no event loop, the clock injected.
//
// What it listens to: a poll whose reply is not empty counts as answered (it resolves a
// silence); its value for a limit rule is the decoded slot's, when not NoValue. A poll without
// that value neither fires nor resolves the rule, nor breaks its delay. Tick() lets silences
// fire and reminders fall due between polls.

#include <QStringList>
#include <cstdint>
#include <vector>

#include "alarms/AlarmOutput.h"
#include "alarms/AlarmRule.h"
#include "sample/road/SampleRoad.h"

namespace vx {

class TAlarmMachine final : public ISampleListener {
 public:
  TAlarmMachine(std::vector<TAlarmRule> rules, TAlarmClock clock);

  // The output is not owned and must outlive the machine's use; outputs hear in the order they
  // were added.
  void AddOutput(IAlarmOutput& output) { outputs_.push_back(&output); }

  const std::vector<TAlarmRule>& Rules() const { return rules_; }

  // The measurement starts: silences count from now. An answered poll while stopped starts it
  // too.
  void Start();
  // The measurement stops: every firing rule is told as Unwatched (a stop is no recovery), every
  // rule returns to ok and silences no longer count until the next start.
  void Stop();
  // Lets silences fire and reminders fall due; call it often (the 500 ms tick).
  void Tick();

  void PollAnswered(const TPollAnswered& poll) override;

  // The names of the rules firing now, in the order they were given (for the caption).
  QStringList FiringNames() const;

 private:
  enum class TPhase { Ok, Pending, Firing };
  struct TRuleState {
    TPhase Phase = TPhase::Ok;
    TAlarmInstant Since;
    double LastValue = 0;
    std::int64_t NextReminderMs = 0;
  };

  void StartAt(const TAlarmInstant& now);
  void TakeValue(size_t index, double value, const TAlarmInstant& now);
  void TakeReply(size_t index, const TAlarmInstant& now);
  void TakeTime(size_t index, const TAlarmInstant& now);
  void Fire(size_t index, double value, const TAlarmInstant& now);
  void Send(size_t index, TAlarmState state, double value, const TAlarmInstant& now) const;
  double SilenceSeconds(const TAlarmInstant& now) const;

  std::vector<TAlarmRule> rules_;
  std::vector<TRuleState> states_;
  TAlarmClock clock_;
  std::vector<IAlarmOutput*> outputs_;
  bool running_ = false;
  TAlarmInstant lastReply_;  // the last answered poll, or the start
};

}  // namespace vx
