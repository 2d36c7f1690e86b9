#pragma once
// What --mqtt and its companions say, checked once at the start: the broker's address, TLS,
// the user and the password (never from the command line), the device's id, how often the
// values go out, and where Home Assistant looks for its discovery.

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "platform/base/Result.h"

namespace vx {

// The options as given on the command line.
struct TMqttOptions {
  QString Url;              // --mqtt: mqtt://[USER@]HOST[:PORT] or mqtts://…
  QString CaFile;           // --mqtt-ca
  QString CertFile;         // --mqtt-cert
  QString KeyFile;          // --mqtt-key
  QString PasswordFile;     // --mqtt-password-file
  QString Id;               // --mqtt-id; empty: from the host and the port
  QString Interval;         // --mqtt-interval; empty: 10 s
  QString DiscoveryPrefix;  // --mqtt-discovery-prefix; empty: "homeassistant"; "none": off
};

// Where the process stands: its host name, the probe's port as the user named it (empty: the
// first adapter; "simulated" for --simulate), the environment. Injected for tests.
struct TMqttContext {
  QString HostName;
  QString PortName;
  std::function<std::optional<QString>(const char* name)> Environment;
};
TMqttContext CurrentMqttContext(QString portName);

struct TMqttSettings {
  QString Host;
  int Port = 1883;
  bool Tls = false;
  QString CaFile, CertFile, KeyFile;
  QString User;
  std::optional<QString> Password;
  QString Id;  // [a-zA-Z0-9_-] only
  std::chrono::milliseconds Interval{10'000};
  QString DiscoveryPrefix;  // empty: no discovery
  // A password goes in the clear to a host that is not this machine.
  bool PasswordInTheClear() const;
};

inline constexpr std::chrono::milliseconds kShortestMqttInterval{500};

// Refuses, naming the option and the word: a URL that is not mqtt:// or mqtts://, a port out of
// range, a password in the URL, an unreadable file, an interval that cannot be read or is below
// 500 ms, an id or prefix that reduces to nothing.
TResult<TMqttSettings> ResolveMqttSettings(const TMqttOptions& options,
                                           const TMqttContext& context);

// Reduces an id to the characters Home Assistant allows in a node id ([a-zA-Z0-9_-]).
QString MqttNodeId(const QString& text);

// "10s", "500ms", "2.5s", "1m", "1h": milliseconds; none when it cannot be read.
std::optional<std::chrono::milliseconds> ParseMqttDuration(const QString& text);

}  // namespace vx
