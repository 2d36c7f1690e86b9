/*
 * Turns polls and alarm events into messages for the client: link changes and alarm states as
 * retained ones, measured values at most once per interval. It keeps only the last link state and
 * the time of the last values; storing and resending are the client's part.
 */
#include "mqtt/MqttListener.h"

#include "preservation/AbsoluteHumidity.h"
#include "preservation/PreservationIndex.h"
#include "preservation/WoodMoisture.h"

namespace vx {

// The client and the topics are held by reference and must outlive the listener.
TMqttListener::TMqttListener(TMqttClient& client, const TMqttTopics& topics,
                             std::chrono::milliseconds interval, const QStringList& rules,
                             TClock clock)
    : client_(client), topics_(topics), interval_(interval), clock_(std::move(clock)) {
  for (const QString& rule : rules) {
    // Replaces an "ON" that an earlier run may have left on the broker.
    client_.SetRetained(topics_.Alarm(rule),
                        TMqttTopics::AlarmPayload(false, std::nullopt, std::nullopt, 0));
  }
}

void TMqttListener::PollAnswered(const TPollAnswered& poll) {
  // The probe answers when its reply came; a silent probe's sensors show as unavailable.
  const bool answers = !poll.Reply.isEmpty();
  // probeAnswers_ starts empty, which differs from both true and false, so the first poll
  // publishes the link either way.
  if (probeAnswers_ != answers) {
    probeAnswers_ = answers;
    client_.SetRetained(topics_.Probe(), answers ? "online" : "offline");
  }
  if (!answers || !poll.HasSlot) return;
  const auto now = clock_();
  // A little early is on time: the ticks wander by a few milliseconds around their 500 ms.
  constexpr std::chrono::milliseconds kSlack{100};
  // With a 10 s interval, 9,950 ms since the last state is enough (10,050) and 9,400 ms is not
  // (9,500). The first state goes out at once.
  if (lastState_ && now - *lastState_ + kSlack < interval_) return;
  lastState_ = now;
  TMqttState state;
  state.Rh = poll.RH();
  state.T = poll.Temp();
  state.Dp = poll.DP();
  if (state.T && state.Rh) {
    state.Ah = preservation::AbsoluteHumidityGramsPerCubicMetre(*state.T, *state.Rh);
    state.Pi = preservation::PreservationIndexYears(*state.T, *state.Rh);
    state.Emc = preservation::WoodEmcPercent(*state.T, *state.Rh);
  }
  state.UtcMs = poll.UnixMs();
  state.UtcOffsetSeconds = poll.UtcOffsetSeconds;
  client_.PublishState(TMqttTopics::StatePayload(state));
}

void TMqttListener::Take(const TAlarmEvent& event) {
  // A reminder still counts as firing; the other states give "OFF" without a start time.
  const bool firing = event.State == TAlarmState::Firing || event.State == TAlarmState::Reminder;
  const auto since = firing ? std::optional<int64_t>(event.Since.UtcMs) : std::nullopt;
  client_.SetRetained(
      topics_.Alarm(event.Name),
      TMqttTopics::AlarmPayload(firing, event.Value, since, event.Since.UtcOffsetSeconds));
}

}  // namespace vx
