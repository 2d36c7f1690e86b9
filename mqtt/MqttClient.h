#pragma once
// The connection to the broker, on libmosquitto's own network thread: a slow or absent broker
// never holds up a poll, the window or the log. It reconnects by itself (1 s, doubling to
// 30 s), sends nothing while disconnected (nothing waits in memory), and on every connection
// sends what must be on the broker: the program's availability, the discovery, the retained
// states and the latest values; never a backlog.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "mqtt/MqttPayloads.h"
#include "mqtt/MqttSettings.h"
#include "platform/base/Diagnostic.h"
#include "platform/base/Result.h"

struct mosquitto;
struct mosquitto_message;

namespace vx {

class TMqttClient {
 public:
  // sink: what the client has to say (the broker unreachable, refused, connected); called on
  // the network thread, so it must be safe there (standard error is).
  TMqttClient(TMqttSettings settings, TMqttTopics topics, TDiagnosticSink sink);
  ~TMqttClient();
  TMqttClient(const TMqttClient&) = delete;
  TMqttClient& operator=(const TMqttClient&) = delete;

  // Starts the network thread; a broker that is down is no error (it is said, and retried).
  // Fails only when the client cannot be made (the TLS files refused by the library).
  TResult<void> Start(std::vector<TRetained> discovery);

  // A message that stays on the broker (retained, QoS 1): sent now when connected, and again at
  // every connection.
  void SetRetained(const QString& topic, const QByteArray& payload);
  // The latest values (QoS 0, not retained): sent now when connected; the latest is sent again
  // at a connection.
  void PublishState(const QByteArray& payload);

  // Says "offline" itself (a clean disconnect suppresses the last will), waits up to timeout
  // for the broker to have it, and disconnects. Idempotent.
  void Stop(std::chrono::milliseconds timeout);

  bool Connected() const;

 private:
  static void OnConnect(mosquitto* mosq, void* self, int rc);
  static void OnDisconnect(mosquitto* mosq, void* self, int rc);
  static void OnPublish(mosquitto* mosq, void* self, int mid);
  static void OnMessage(mosquitto* mosq, void* self, const mosquitto_message* message);
  static void OnLog(mosquitto* mosq, void* self, int level, const char* text);

  void Connected(int rc);
  void Disconnected(int rc);
  void Message(const QString& topic, const QByteArray& payload, bool retained);
  // Sends the whole retained set and the latest state; mutex_ held.
  void SendEverything();
  int Send(const QString& topic, const QByteArray& payload, int qos, bool retain);
  void SayOnce(TSeverity severity, const QString& text);
  QString Broker() const;

  TMqttSettings settings_;
  TMqttTopics topics_;
  TDiagnosticSink sink_;
  mosquitto* mosq_ = nullptr;

  std::mutex sayMutex_;  // apart from mutex_: the library may log while a send holds it
  QString lastSaid_;

  mutable std::mutex mutex_;
  std::condition_variable published_;
  bool connected_ = false;
  bool everConnected_ = false;
  bool stopped_ = false;
  bool running_ = false;
  std::vector<TRetained> discovery_;
  std::set<QString> discoveryTopics_;
  std::map<QString, QByteArray> retained_;
  std::optional<QByteArray> latestState_;
  std::optional<int> offlineMid_;
  bool offlineDelivered_ = false;
};

}  // namespace vx
