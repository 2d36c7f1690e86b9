#pragma once
// The probe on MQTT, as a listener on the road and an output of the alarms: the latest values
// every interval, whether the probe answers, and each rule's state.

#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

#include "alarms/AlarmOutput.h"
#include "mqtt/MqttClient.h"
#include "mqtt/MqttPayloads.h"
#include "sample/road/SampleRoad.h"

namespace vx {

class TMqttListener final : public ISampleListener, public IAlarmOutput {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;

  // rules: the names of the --alarm rules, each published "OFF" until it fires.
  TMqttListener(TMqttClient& client, const TMqttTopics& topics, std::chrono::milliseconds interval,
                const QStringList& rules, TClock clock = std::chrono::steady_clock::now);

  void PollAnswered(const TPollAnswered& poll) override;
  void Take(const TAlarmEvent& event) override;

 private:
  TMqttClient& client_;
  const TMqttTopics& topics_;
  std::chrono::milliseconds interval_;
  TClock clock_;
  std::optional<bool> probeAnswers_;
  std::optional<std::chrono::steady_clock::time_point> lastState_;
};

}  // namespace vx
