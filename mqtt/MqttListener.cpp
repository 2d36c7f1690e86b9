#include "mqtt/MqttListener.h"

#include <cmath>

#include "preservation/AbsoluteHumidity.h"
#include "preservation/PreservationIndex.h"
#include "preservation/WoodMoisture.h"

namespace vx {

namespace {
constexpr double kUnixEpochDays = 25569;  // 1970-01-01 in days since 1899-12-30
constexpr double kDayMs = 86'400'000;

std::optional<double> ValueOf(double value) {
  if (value == NoValue) return std::nullopt;
  return value;
}
}  // namespace

int64_t SlotUtcMs(double stamp, int utcOffsetSeconds) {
  return std::llround((stamp - kUnixEpochDays) * kDayMs) -
         static_cast<int64_t>(utcOffsetSeconds) * 1'000;
}

TMqttListener::TMqttListener(TMqttClient& client, const TMqttTopics& topics,
                             std::chrono::milliseconds interval, const QStringList& rules,
                             TClock clock)
    : client_(client), topics_(topics), interval_(interval), clock_(std::move(clock)) {
  for (const QString& rule : rules) {
    client_.SetRetained(topics_.Alarm(rule),
                        TMqttTopics::AlarmPayload(false, std::nullopt, std::nullopt, 0));
  }
}

void TMqttListener::PollAnswered(const TPollAnswered& poll) {
  // The probe answers when its reply came; a silent probe's sensors show as unavailable.
  const bool answers = !poll.Reply.isEmpty();
  if (probeAnswers_ != answers) {
    probeAnswers_ = answers;
    client_.SetRetained(topics_.Probe(), answers ? "online" : "offline");
  }
  if (!answers || !poll.HasSlot) return;
  const auto now = clock_();
  // A little early is on time: the ticks wander by a few milliseconds around their 500 ms.
  constexpr std::chrono::milliseconds kSlack{100};
  if (lastState_ && now - *lastState_ + kSlack < interval_) return;
  lastState_ = now;
  TMqttState state;
  state.Rh = ValueOf(poll.Slot.RH);
  state.T = ValueOf(poll.Slot.Temp);
  state.Dp = ValueOf(poll.Slot.DP);
  if (state.T && state.Rh) {
    state.Ah = preservation::AbsoluteHumidityGramsPerCubicMetre(*state.T, *state.Rh);
    state.Pi = preservation::PreservationIndexYears(*state.T, *state.Rh);
    state.Emc = preservation::WoodEmcPercent(*state.T, *state.Rh);
  }
  state.UtcMs = SlotUtcMs(poll.Slot.Stamp, poll.UtcOffsetSeconds);
  state.UtcOffsetSeconds = poll.UtcOffsetSeconds;
  client_.PublishState(TMqttTopics::StatePayload(state));
}

void TMqttListener::Take(const TAlarmEvent& event) {
  const bool firing = event.State == TAlarmState::Firing || event.State == TAlarmState::Reminder;
  const auto since = firing ? std::optional<int64_t>(event.Since.UtcMs) : std::nullopt;
  client_.SetRetained(
      topics_.Alarm(event.Name),
      TMqttTopics::AlarmPayload(firing, event.Value, since, event.Since.UtcOffsetSeconds));
}

}  // namespace vx
