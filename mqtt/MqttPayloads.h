#pragma once
// The topics and payloads the program publishes: the state, the availability of the program
// and of the probe, one topic per alarm rule, and Home Assistant's discovery (one retained
// config per entity). Pure functions: the client only sends what these make.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "mqtt/MqttSettings.h"

namespace vx {

// One message that must stay on the broker (retained, QoS 1).
struct TRetained {
  QString Topic;
  QByteArray Payload;
};

struct TMqttState {
  std::optional<double> Rh;  // %
  std::optional<double> T;   // °C
  std::optional<double> Dp;  // °C
  // Derived from T and RH: absolute humidity (g/m³), preservation index (years), wood's EMC (%).
  std::optional<double> Ah;
  std::optional<double> Pi;
  std::optional<double> Emc;
  int64_t UtcMs = 0;
  int UtcOffsetSeconds = 0;
};

class TMqttTopics {
 public:
  explicit TMqttTopics(const TMqttSettings& settings, QString version);

  QString Base() const { return base_; }  // velmorixhc2/<id>
  QString State() const { return base_ + QStringLiteral("/state"); }
  QString Availability() const { return base_ + QStringLiteral("/availability"); }
  QString Probe() const { return base_ + QStringLiteral("/probe"); }
  QString Alarm(const QString& rule) const;
  // <prefix>/status, where Home Assistant says it has (re)started; empty without discovery.
  QString HomeAssistantStatus() const;
  // The topic filters of every config this program could have published for its id, to find
  // those of rules that no longer exist.
  QStringList OwnDiscoveryFilters() const;

  // The discovery configs of the sensors, the probe's connectivity and one problem sensor per
  // rule; empty without discovery.
  std::vector<TRetained> Discovery(const QStringList& alarmRules) const;

  static QByteArray StatePayload(const TMqttState& state);
  static QByteArray AlarmPayload(bool firing, std::optional<double> value,
                                 std::optional<int64_t> sinceUtcMs, int utcOffsetSeconds);
  // The object id of a rule's entity ("alarm_rh_60" for "rh>60").
  static QString AlarmObjectId(const QString& rule);

 private:
  QByteArray Config(const QString& object, QJsonObject entity) const;

  TMqttSettings settings_;
  QString version_;
  QString base_;
};

// "2026-07-01T13:16:43.250+02:00".
QString IsoInstant(int64_t utcMs, int utcOffsetSeconds);

}  // namespace vx
