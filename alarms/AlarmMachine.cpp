/*
 * Keeps a small state for each rule and turns poll replies and timer ticks into alarm events for
 * the outputs. Measured values drive the ordinary rules, while a silence rule fires on the time
 * since the last reply and resolves on the next one. Rules and states share an index. Each entry
 * call reads the clock once, so one pass judges all rules at the same instant.
 */
#include "alarms/AlarmMachine.h"

#include <optional>
#include <utility>

#include "preservation/AbsoluteHumidity.h"
#include "preservation/WoodMoisture.h"

namespace vx {
namespace {

double ValueOf(TAlarmQuantity quantity, const TRecData& slot) {
  switch (quantity) {
    case TAlarmQuantity::Humidity:
      return slot.RH;
    case TAlarmQuantity::Temperature:
      return slot.Temp;
    case TAlarmQuantity::DewPoint:
      return slot.DP;
    case TAlarmQuantity::WoodEmc:
    case TAlarmQuantity::AbsoluteHumidity: {
      if (slot.Temp == NoValue || slot.RH == NoValue) break;
      const std::optional<double> value =
          quantity == TAlarmQuantity::WoodEmc
              ? preservation::WoodEmcPercent(slot.Temp, slot.RH)
              : preservation::AbsoluteHumidityGramsPerCubicMetre(slot.Temp, slot.RH);
      return value.value_or(NoValue);  // beyond the formula's range: no value, as a silent field
    }
    case TAlarmQuantity::Silence:
      break;
  }
  return NoValue;
}

bool IsBad(const TAlarmRule& rule, double value) {
  // Strict, whereas IsClear includes its bound. Above 60 with clear at 58, a value of 60 is not
  // bad and 60.1 is; once firing, 59 changes nothing and 58 resolves.
  return rule.Above ? value > rule.Limit : value < rule.Limit;
}

bool IsClear(const TAlarmRule& rule, double value) {
  return rule.Above ? value <= rule.Clear : value >= rule.Clear;
}

}  // namespace

TAlarmMachine::TAlarmMachine(std::vector<TAlarmRule> rules, TAlarmClock clock)
    : rules_(std::move(rules)), states_(rules_.size()), clock_(std::move(clock)) {}

void TAlarmMachine::Start() {
  StartAt(clock_());
}

void TAlarmMachine::StartAt(const TAlarmInstant& now) {
  running_ = true;
  // The start counts as a reply, so a silence rule can fire even if no poll is ever answered.
  lastReply_ = now;
  for (TRuleState& state : states_) state = TRuleState{};
}

void TAlarmMachine::Stop() {
  if (!running_) return;
  const TAlarmInstant now = clock_();
  for (size_t i = 0; i < rules_.size(); ++i) {
    // A pending rule ends without an event, since its firing was never told.
    if (states_[i].Phase != TPhase::Firing) continue;
    const bool silence = rules_[i].Quantity == TAlarmQuantity::Silence;
    Send(i, TAlarmState::Unwatched, silence ? SilenceSeconds(now) : states_[i].LastValue, now);
  }
  // Reset only after the loop, because Send takes Since from the state.
  for (TRuleState& state : states_) state = TRuleState{};
  running_ = false;
}

void TAlarmMachine::Tick() {
  if (!running_) return;
  const TAlarmInstant now = clock_();
  for (size_t i = 0; i < rules_.size(); ++i) TakeTime(i, now);
}

void TAlarmMachine::PollAnswered(const TPollAnswered& poll) {
  const TAlarmInstant now = clock_();
  if (!running_) StartAt(now);
  const bool answered = !poll.Reply.isEmpty();
  for (size_t i = 0; i < rules_.size(); ++i) {
    if (rules_[i].Quantity == TAlarmQuantity::Silence) {
      if (answered) TakeReply(i, now);
    } else {
      const double value = ValueOf(rules_[i].Quantity, poll.Slot);
      // Below zero is a value (a freezer's temperature); only NoValue is none.
      if (answered && value != NoValue) TakeValue(i, value, now);
    }
  }
  // Moved after the first loop, so that a resolved silence reports its gap: replies at 100 s and
  // 112.5 s give 12.5. It must still precede TakeTime, which would otherwise fire the silence just
  // resolved again.
  if (answered) lastReply_ = now;
  for (size_t i = 0; i < rules_.size(); ++i) TakeTime(i, now);
}

void TAlarmMachine::TakeValue(size_t index, double value, const TAlarmInstant& now) {
  const TAlarmRule& rule = rules_[index];
  TRuleState& state = states_[index];
  // Kept for good values too, as reminders and Stop report the latest one.
  state.LastValue = value;
  switch (state.Phase) {
    case TPhase::Ok:
      if (!IsBad(rule, value)) return;
      state.Since = now;
      state.Phase = TPhase::Pending;
      // Falls through so that a rule with a zero delay fires on its first bad value.
      [[fallthrough]];
    case TPhase::Pending:
      if (!IsBad(rule, value)) {
        state.Phase = TPhase::Ok;  // one good value breaks the delay
      } else if (now.UtcMs - state.Since.UtcMs >= rule.ForMs) {
        Fire(index, value, now);
      }
      return;
    case TPhase::Firing:
      if (IsClear(rule, value)) {
        Send(index, TAlarmState::Resolved, value, now);
        state.Phase = TPhase::Ok;
      }
      return;
  }
}

void TAlarmMachine::TakeReply(size_t index, const TAlarmInstant& now) {
  if (states_[index].Phase != TPhase::Firing) return;
  Send(index, TAlarmState::Resolved, SilenceSeconds(now), now);
  states_[index].Phase = TPhase::Ok;
}

void TAlarmMachine::TakeTime(size_t index, const TAlarmInstant& now) {
  const TAlarmRule& rule = rules_[index];
  TRuleState& state = states_[index];
  const bool silence = rule.Quantity == TAlarmQuantity::Silence;
  if (silence && state.Phase == TPhase::Ok && now.UtcMs - lastReply_.UtcMs >= rule.ForMs) {
    // Silence skips Pending: the quiet time is itself the delay, so the condition dates from the
    // last reply.
    state.Since = lastReply_;
    Fire(index, SilenceSeconds(now), now);
    return;
  }
  // A zero repeat means no reminders, and must return here because the loop below would never
  // advance.
  if (state.Phase != TPhase::Firing || rule.RepeatMs == 0 || now.UtcMs < state.NextReminderMs) {
    return;
  }
  // One reminder however many fell due (a suspended machine), then back on the schedule.
  while (state.NextReminderMs <= now.UtcMs) state.NextReminderMs += rule.RepeatMs;
  // Fired at 0 s with a 60 s repeat and next ticked at 200 s, the rule sends this one reminder and
  // is due again at 240 s.
  Send(index, TAlarmState::Reminder, silence ? SilenceSeconds(now) : state.LastValue, now);
}

void TAlarmMachine::Fire(size_t index, double value, const TAlarmInstant& now) {
  TRuleState& state = states_[index];
  state.Phase = TPhase::Firing;
  state.NextReminderMs = now.UtcMs + rules_[index].RepeatMs;
  Send(index, TAlarmState::Firing, value, now);
}

void TAlarmMachine::Send(size_t index, TAlarmState state, double value,
                         const TAlarmInstant& now) const {
  const TAlarmRule& rule = rules_[index];
  const TAlarmEvent event{state, rule.Name, rule.Quantity, value, rule.Limit, states_[index].Since,
                          now};
  // Outputs run in turn on the caller's thread, and the event lives only until this returns, so
  // one that needs it later must copy it.
  for (IAlarmOutput* output : outputs_) output->Take(event);
}

double TAlarmMachine::SilenceSeconds(const TAlarmInstant& now) const {
  return static_cast<double>(now.UtcMs - lastReply_.UtcMs) / 1000.0;
}

QStringList TAlarmMachine::FiringNames() const {
  QStringList names;
  for (size_t i = 0; i < rules_.size(); ++i) {
    if (states_[i].Phase == TPhase::Firing) names << rules_[i].Name;
  }
  return names;
}

}  // namespace vx
