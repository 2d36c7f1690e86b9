/*
 * Builds the texts that go to the broker: topic names under one base per id, the JSON of states
 * and alarms, and the configs that tell Home Assistant how to read them. The two sides have to
 * agree: the templates in Discovery name the keys that StatePayload and AlarmPayload write, and
 * the topic filters match the shape of the config topics. An empty discovery prefix turns
 * everything for Home Assistant off, while the states and alarms keep their topics.
 */
#include "mqtt/MqttPayloads.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace vx {

namespace {

// Seconds after the last state before Home Assistant shows a sensor as unavailable: three
// intervals, and never under 30 s, so a late packet does not blink a value away.
int ExpireAfterSeconds(std::chrono::milliseconds interval) {
  // The division drops a fraction of a second and the 1 makes up for it: 10 s gives 31, 60 s gives
  // 181, and 500 ms gives 2, raised to 30.
  return static_cast<int>(std::max<int64_t>(30, 3 * interval.count() / 1'000 + 1));
}

// The number as the probe sent it: the shortest text that reads back as the same double
// ("45.25", not 45.2500000001). QJsonValue would write up to 17 digits.
QByteArray Number(double value) {
  // The shortest form of a double takes at most 24 characters, so 32 are enough. to_chars writes
  // no terminator, hence the length from result.ptr, and it uses a point whatever the locale.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return {buffer, static_cast<int>(result.ptr - buffer)};
}

QByteArray JsonString(const QString& text) {
  // A QJsonDocument holds an array or an object, not a bare string, so the text is wrapped in an
  // array to get Qt's escaping. The compact form has exactly one bracket at each end to cut off.
  QByteArray quoted = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return quoted.mid(1, quoted.size() - 2);  // ["…"] → "…"
}

}  // namespace

// The offset changes how the instant is written, not the instant: 11:16:43.250 UTC with 7,200
// seconds reads 13:16:43.250+02:00.
QString IsoInstant(int64_t utcMs, int utcOffsetSeconds) {
  return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::OffsetFromUTC, utcOffsetSeconds)
      .toString(Qt::ISODateWithMs);
}

TMqttTopics::TMqttTopics(const TMqttSettings& settings, QString version)
    : settings_(settings),
      version_(std::move(version)),
      base_(QStringLiteral("velmorixhc2/") + settings.Id) {}

// The rule's name passes through MqttNodeId because characters such as /, + and # have a meaning
// in topics: "rh>60" ends in /alarm/rh_60.
QString TMqttTopics::Alarm(const QString& rule) const {
  return base_ + QStringLiteral("/alarm/") + MqttNodeId(rule);
}

QString TMqttTopics::HomeAssistantStatus() const {
  if (settings_.DiscoveryPrefix.isEmpty()) return {};
  return settings_.DiscoveryPrefix + QStringLiteral("/status");
}

// Each + stands for exactly one level, here the component and the object. The shape has to follow
// the topics made in Discovery, or the client would not find the configs of removed rules.
QStringList TMqttTopics::OwnDiscoveryFilters() const {
  if (settings_.DiscoveryPrefix.isEmpty()) return {};
  return {settings_.DiscoveryPrefix + QStringLiteral("/+/") + settings_.Id +
          QStringLiteral("/+/config")};
}

// TMqttClient::Message recognises rules by this prefix and cuts off its six characters to find the
// state topic, so the two change together.
QString TMqttTopics::AlarmObjectId(const QString& rule) {
  return QStringLiteral("alarm_") + MqttNodeId(rule);
}

// Completes an entity with what all of them share. Home Assistant knows an entity again by its
// unique_id and groups entities with the same device identifiers, so another id makes new entities
// on a new device. The entity is taken by value, and the caller's object stays as it was.
QByteArray TMqttTopics::Config(const QString& object, QJsonObject entity) const {
  entity.insert(QStringLiteral("unique_id"), settings_.Id + QLatin1Char('_') + object);
  entity.insert(QStringLiteral("device"),
                QJsonObject{{QStringLiteral("identifiers"),
                             QJsonArray{QStringLiteral("velmorixhc2_") + settings_.Id}},
                            {QStringLiteral("name"), QStringLiteral("VelmorixHC2 ") + settings_.Id},
                            {QStringLiteral("model"), QStringLiteral("HC2 probe")},
                            {QStringLiteral("sw_version"), version_}});
  entity.insert(QStringLiteral("origin"),
                QJsonObject{{QStringLiteral("name"), QStringLiteral("VelmorixHC2")},
                            {QStringLiteral("sw_version"), version_}});
  return QJsonDocument(entity).toJson(QJsonDocument::Compact);
}

std::vector<TRetained> TMqttTopics::Discovery(const QStringList& alarmRules) const {
  std::vector<TRetained> configs;
  if (settings_.DiscoveryPrefix.isEmpty()) return configs;
  const auto topic = [&](const QString& component, const QString& object) {
    return settings_.DiscoveryPrefix + QLatin1Char('/') + component + QLatin1Char('/') +
           settings_.Id + QLatin1Char('/') + object + QStringLiteral("/config");
  };
  // A sensor is available while the program is connected and the probe answers: a silent
  // probe shows as unavailable, never as its last number.
  const QJsonArray both{QJsonObject{{QStringLiteral("topic"), Availability()}},
                        QJsonObject{{QStringLiteral("topic"), Probe()}}};
  // Key must be a key that StatePayload writes. Name and Unit are read as UTF-8 for signs such as
  // ° and ³; the other texts are plain ASCII.
  struct TSensor {
    const char* Object;
    const char* Name;
    const char* DeviceClass;  // "": none
    const char* Unit;
    const char* Key;
    int Precision;
  };
  // Absolute humidity's device class came with Home Assistant 2025.9; the preservation index and
  // wood's moisture have none.
  for (const TSensor& sensor :
       {TSensor{"humidity", "Humidity", "humidity", "%", "rh", 1},
        TSensor{"temperature", "Temperature", "temperature", "°C", "t", 1},
        TSensor{"dew_point", "Dew point", "temperature", "°C", "dp", 1},
        TSensor{"absolute_humidity", "Absolute humidity", "absolute_humidity", "g/m³", "ah", 2},
        TSensor{"preservation_index", "Preservation index", "", "years", "pi", 0},
        TSensor{"wood_emc", "Wood moisture (EMC)", "", "%", "emc", 1}}) {
    const QString key = QLatin1String(sensor.Key);
    // An absent value reads as unknown, and the template never touches a missing key (which
    // Home Assistant would log as an error every time).
    const QString value =
        QStringLiteral("{{ value_json['%1'] if '%1' in value_json else none }}").arg(key);
    // The availability topics name no payloads, because "online" and "offline", as the client and
    // the listener send them, are Home Assistant's defaults.
    QJsonObject entity{
        {QStringLiteral("name"), QString::fromUtf8(sensor.Name)},
        {QStringLiteral("unit_of_measurement"), QString::fromUtf8(sensor.Unit)},
        {QStringLiteral("state_class"), QStringLiteral("measurement")},
        {QStringLiteral("suggested_display_precision"), sensor.Precision},
        {QStringLiteral("state_topic"), State()},
        {QStringLiteral("value_template"), value},
        {QStringLiteral("availability"), both},
        {QStringLiteral("availability_mode"), QStringLiteral("all")},
        {QStringLiteral("expire_after"), ExpireAfterSeconds(settings_.Interval)},
    };
    // Without a class the key is left out altogether, not sent empty.
    if (*sensor.DeviceClass != '\0') {
      entity.insert(QStringLiteral("device_class"), QLatin1String(sensor.DeviceClass));
    }
    configs.push_back({topic(QStringLiteral("sensor"), QLatin1String(sensor.Object)),
                       Config(QLatin1String(sensor.Object), entity)});
  }
  // The probe's link: available whenever the program is, so a silent probe reads "off".
  const QJsonObject probe{
      {QStringLiteral("name"), QStringLiteral("Probe")},
      {QStringLiteral("device_class"), QStringLiteral("connectivity")},
      {QStringLiteral("state_topic"), Probe()},
      {QStringLiteral("payload_on"), QStringLiteral("online")},
      {QStringLiteral("payload_off"), QStringLiteral("offline")},
      {QStringLiteral("availability_topic"), Availability()},
  };
  configs.push_back({topic(QStringLiteral("binary_sensor"), QStringLiteral("probe")),
                     Config(QStringLiteral("probe"), probe)});
  for (const QString& rule : alarmRules) {
    const QString object = AlarmObjectId(rule);
    // One topic serves both the state and the attributes: AlarmPayload puts "state", "value" and
    // "since" into the same JSON, and "ON" and "OFF" here must match its texts.
    const QJsonObject alarm{
        {QStringLiteral("name"), QStringLiteral("Alarm ") + rule},
        {QStringLiteral("device_class"), QStringLiteral("problem")},
        {QStringLiteral("state_topic"), Alarm(rule)},
        {QStringLiteral("value_template"), QStringLiteral("{{ value_json.state }}")},
        {QStringLiteral("payload_on"), QStringLiteral("ON")},
        {QStringLiteral("payload_off"), QStringLiteral("OFF")},
        {QStringLiteral("json_attributes_topic"), Alarm(rule)},
        {QStringLiteral("json_attributes_template"),
         QStringLiteral("{{ {'value': value_json.value, 'since': value_json.since} | tojson }}")},
        {QStringLiteral("availability_topic"), Availability()},
    };
    configs.push_back({topic(QStringLiteral("binary_sensor"), object), Config(object, alarm)});
  }
  return configs;
}

// Absent values are left out, which the templates of the sensors allow for. Every value ends with
// a comma, and that is valid only because "time" always comes last: 45.25 and 21.5 give
// {"rh":45.25,"t":21.5,"time":"…"}.
QByteArray TMqttTopics::StatePayload(const TMqttState& state) {
  QByteArray json = "{";
  const auto add = [&](const char* key, const std::optional<double>& value) {
    if (!value) return;
    json += '"';
    json += key;
    json += "\":";
    json += Number(*value);
    json += ',';
  };
  add("rh", state.Rh);
  add("t", state.T);
  add("dp", state.Dp);
  // Only the derived values are rounded; the measured ones go out as they came. With scale 100,
  // 9.8765 becomes 987.65, then 988, then 9.88.
  const auto rounded = [](const std::optional<double>& value, double scale) {
    return value ? std::optional<double>(std::round(*value * scale) / scale) : std::nullopt;
  };
  add("ah", rounded(state.Ah, 100));
  add("pi", rounded(state.Pi, 10));
  add("emc", rounded(state.Emc, 100));
  json += "\"time\":" + JsonString(IsoInstant(state.UtcMs, state.UtcOffsetSeconds)) + "}";
  return json;
}

// Unlike in the state, absent values are written as null, so the attributes template finds both
// keys at any time. A rule at rest without a value gives
// {"state":"OFF","value":null,"since":null}.
QByteArray TMqttTopics::AlarmPayload(bool firing, std::optional<double> value,
                                     std::optional<int64_t> sinceUtcMs, int utcOffsetSeconds) {
  QByteArray json = firing ? R"({"state":"ON")" : R"({"state":"OFF")";
  json += ",\"value\":";
  json += value ? Number(*value) : QByteArray("null");
  json += ",\"since\":";
  json += sinceUtcMs ? JsonString(IsoInstant(*sinceUtcMs, utcOffsetSeconds)) : QByteArray("null");
  json += '}';
  return json;
}

}  // namespace vx
