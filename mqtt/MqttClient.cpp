/*
 * Keeps one connection to the broker, with callers and the library's network thread sharing state
 * under mutex_. SetRetained and PublishState store a message first and send it at once only when
 * connected; on the network thread, Connected replays the stored set through SendEverything, so
 * what was set while offline still arrives in its latest form. The static callbacks turn their
 * user pointer back into the object and hand over to its members. Stop does nothing unless Start
 * has succeeded, and once stopped_ is set only the final "offline" is sent.
 */
#include "mqtt/MqttClient.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace vx {

namespace {

// MQTT lets a broker drop a client after one and a half keep-alive times of silence, so a pulled
// cable shows as the last will after about 45 s.
constexpr int kKeepAliveSeconds = 30;
constexpr int kQosAtLeastOnce = 1;
constexpr int kQosAtMostOnce = 0;

// libmosquitto keeps process-wide state of its own (its TLS library), set up once.
void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

TMqttClient::TMqttClient(TMqttSettings settings, TMqttTopics topics, TDiagnosticSink sink)
    : settings_(std::move(settings)), topics_(std::move(topics)), sink_(std::move(sink)) {}

TMqttClient::~TMqttClient() {
  // Ends the network thread, whose callbacks still use this object and mosq_; only then can the
  // handle be destroyed.
  Stop(std::chrono::milliseconds(1'000));
  if (mosq_ != nullptr) mosquitto_destroy(mosq_);
}

QString TMqttClient::Broker() const {
  const bool v6 = settings_.Host.contains(QLatin1Char(':'));
  return QStringLiteral("%1://%2%3%4:%5")
      .arg(settings_.Tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"),
           v6 ? QStringLiteral("[") : QString(), settings_.Host,
           v6 ? QStringLiteral("]") : QString())
      .arg(settings_.Port);
}

TResult<void> TMqttClient::Start(std::vector<TRetained> discovery) {
  InitLibrary();
  {
    // Filled before the network thread exists, since that thread reads both: discovery_ to send,
    // discoveryTopics_ to tell a current config from a leftover.
    const std::lock_guard lock(mutex_);
    discovery_ = std::move(discovery);
    for (const TRetained& config : discovery_) discoveryTopics_.insert(config.Topic);
  }
  const QByteArray clientId = ("velmorixhc2-" + settings_.Id).toUtf8();
  // The client id must be unique on the broker, which drops an older connection when the same id
  // connects again. With true the session is clean and the broker keeps no subscriptions, so
  // Connected subscribes anew each time. The last argument comes back as self in the callbacks.
  mosq_ = mosquitto_new(clientId.constData(), true, this);
  if (mosq_ == nullptr) return TError{QStringLiteral("--mqtt: cannot make an MQTT client")};
  mosquitto_connect_callback_set(mosq_, &TMqttClient::OnConnect);
  mosquitto_disconnect_callback_set(mosq_, &TMqttClient::OnDisconnect);
  mosquitto_publish_callback_set(mosq_, &TMqttClient::OnPublish);
  mosquitto_message_callback_set(mosq_, &TMqttClient::OnMessage);
  mosquitto_log_callback_set(mosq_, &TMqttClient::OnLog);
  // A killed program or a pulled cable: the broker says "offline" for it.
  const QByteArray will = topics_.Availability().toUtf8();
  // The will and the user go out with the connection request, so they are set before connecting. 7
  // is the length of "offline" without its terminator.
  mosquitto_will_set(mosq_, will.constData(), 7, "offline", kQosAtLeastOnce, true);
  if (!settings_.User.isEmpty()) {
    const QByteArray user = settings_.User.toUtf8();
    const QByteArray password = settings_.Password.value_or(QString()).toUtf8();
    mosquitto_username_pw_set(mosq_, user.constData(),
                              settings_.Password ? password.constData() : nullptr);
  }
  if (settings_.Tls) {
    const QByteArray ca = settings_.CaFile.toLocal8Bit();
    const QByteArray cert = settings_.CertFile.toLocal8Bit();
    const QByteArray key = settings_.KeyFile.toLocal8Bit();
    int rc = MOSQ_ERR_SUCCESS;
    if (settings_.CaFile.isEmpty()) {
      rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    }
    if (rc == MOSQ_ERR_SUCCESS && (!settings_.CaFile.isEmpty() || !settings_.CertFile.isEmpty())) {
      rc = mosquitto_tls_set(mosq_, settings_.CaFile.isEmpty() ? nullptr : ca.constData(), nullptr,
                             settings_.CertFile.isEmpty() ? nullptr : cert.constData(),
                             settings_.KeyFile.isEmpty() ? nullptr : key.constData(), nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
      return TError{QStringLiteral("--mqtt %1: TLS cannot be set up: %2")
                        .arg(Broker(), QString::fromUtf8(mosquitto_strerror(rc)))};
    }
  }
  mosquitto_reconnect_delay_set(mosq_, 1, 30, true);
  const QByteArray host = settings_.Host.toUtf8();
  const int rc =
      mosquitto_connect_async(mosq_, host.constData(), settings_.Port, kKeepAliveSeconds);
  if (rc != MOSQ_ERR_SUCCESS) {
    const QString reason = rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno))
                                                : QString::fromUtf8(mosquitto_strerror(rc));
    SayOnce(TSeverity::Warning,
            QStringLiteral("MQTT broker %1 not reachable (%2); measuring goes on, and the "
                           "connection is tried again")
                .arg(Broker(), reason));
  }
  if (const int loop = mosquitto_loop_start(mosq_); loop != MOSQ_ERR_SUCCESS) {
    return TError{QStringLiteral("--mqtt: cannot start the network thread: %1")
                      .arg(QString::fromUtf8(mosquitto_strerror(loop)))};
  }
  const std::lock_guard lock(mutex_);
  running_ = true;
  return {};
}

// Drops a text equal to the one said just before, so that retries do not repeat it: of A, A, B, A
// the sink gets A, B, A. The sink runs after the lock is released, so a slow one keeps no other
// thread waiting on sayMutex_.
void TMqttClient::SayOnce(TSeverity severity, const QString& text) {
  {
    const std::lock_guard lock(sayMutex_);
    if (text == lastSaid_) return;
    lastSaid_ = text;
  }
  if (sink_) sink_(severity, text);
}

// The caller holds mutex_, as connected_ is read here. The result is the message id that OnPublish
// later reports, or -1 when the library took nothing; Stop alone uses it.
int TMqttClient::Send(const QString& topic, const QByteArray& payload, int qos, bool retain) {
  if (!connected_ || mosq_ == nullptr) return -1;
  const QByteArray name = topic.toUtf8();
  int mid = 0;
  const int rc = mosquitto_publish(mosq_, &mid, name.constData(), static_cast<int>(payload.size()),
                                   payload.constData(), qos, retain);
  return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

void TMqttClient::SendEverything() {
  Send(topics_.Availability(), "online", kQosAtLeastOnce, true);
  for (const TRetained& config : discovery_) {
    Send(config.Topic, config.Payload, kQosAtLeastOnce, true);
  }
  for (const auto& [topic, payload] : retained_) Send(topic, payload, kQosAtLeastOnce, true);
  if (latestState_) Send(topics_.State(), *latestState_, kQosAtMostOnce, false);
}

void TMqttClient::SetRetained(const QString& topic, const QByteArray& payload) {
  const std::lock_guard lock(mutex_);
  // Stored even while disconnected, for the next replay. An unchanged payload is not sent again: a
  // rule set to the same "OFF" twice goes out once.
  auto [it, inserted] = retained_.try_emplace(topic, payload);
  if (!inserted) {
    if (it->second == payload) return;
    it->second = payload;
  }
  if (!stopped_) Send(topic, payload, kQosAtLeastOnce, true);
}

void TMqttClient::PublishState(const QByteArray& payload) {
  const std::lock_guard lock(mutex_);
  // Overwritten, not queued: after an hour offline, one state is sent.
  latestState_ = payload;
  if (!stopped_) Send(topics_.State(), payload, kQosAtMostOnce, false);
}

bool TMqttClient::Connected() const {
  const std::lock_guard lock(mutex_);
  return connected_;
}

void TMqttClient::Stop(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!running_ || stopped_) return;
  // Set before "offline" goes out, because the wait below releases the lock and no other thread's
  // message may follow it.
  stopped_ = true;
  const bool wasConnected = connected_;
  if (wasConnected) {
    const int mid = Send(topics_.Availability(), "offline", kQosAtLeastOnce, true);
    if (mid >= 0) {
      // The lock is still held, so an early OnPublish cannot look before the id is stored. When
      // the timeout passes without an acknowledgement, stopping goes on.
      offlineMid_ = mid;
      published_.wait_for(lock, timeout, [this] { return offlineDelivered_; });
    }
  }
  // The loop stop below waits for the network thread, and Disconnected takes mutex_ on that
  // thread; with the lock held here, each would wait for the other.
  lock.unlock();
  mosquitto_disconnect(mosq_);
  // Connected, the thread ends with the disconnect; otherwise it may sleep before its next try.
  mosquitto_loop_stop(mosq_, !wasConnected);
  lock.lock();
  connected_ = false;
  running_ = false;
}

void TMqttClient::OnConnect(mosquitto* /*mosq*/, void* self, int rc) {
  static_cast<TMqttClient*>(self)->Connected(rc);
}
void TMqttClient::OnDisconnect(mosquitto* /*mosq*/, void* self, int rc) {
  static_cast<TMqttClient*>(self)->Disconnected(rc);
}
void TMqttClient::OnPublish(mosquitto* /*mosq*/, void* self, int mid) {
  auto* client = static_cast<TMqttClient*>(self);
  const std::lock_guard lock(client->mutex_);
  // For QoS 1 the library reports a message once the broker has acknowledged it. Until Stop stores
  // an id, offlineMid_ is empty and equals none.
  if (client->offlineMid_ == mid) {
    client->offlineDelivered_ = true;
    client->published_.notify_all();
  }
}
void TMqttClient::OnMessage(mosquitto* /*mosq*/, void* self, const mosquitto_message* message) {
  if (message == nullptr || message->topic == nullptr) return;
  // Topic and payload are copied because the library frees the message after the callback. The
  // payload has a length and no terminator.
  static_cast<TMqttClient*>(self)->Message(
      QString::fromUtf8(message->topic),
      QByteArray(static_cast<const char*>(message->payload), message->payloadlen), message->retain);
}
void TMqttClient::OnLog(mosquitto* /*mosq*/, void* self, int level, const char* text) {
  // What the library cannot say through a return code (a TLS handshake refused, a certificate
  // not trusted) it logs as an error.
  if (level != MOSQ_LOG_ERR || text == nullptr) return;
  auto* client = static_cast<TMqttClient*>(self);
  client->SayOnce(TSeverity::Warning, QStringLiteral("MQTT broker %1: %2; measuring goes on")
                                          .arg(client->Broker(), QString::fromUtf8(text)));
}

void TMqttClient::Connected(int rc) {
  if (rc != 0) {
    SayOnce(TSeverity::Warning,
            QStringLiteral("MQTT broker %1 refused the connection: %2; "
                           "measuring goes on, and it is tried again")
                .arg(Broker(), QString::fromUtf8(mosquitto_connack_string(rc))));
    return;
  }
  bool first = false;
  {
    const std::lock_guard lock(mutex_);
    // A connection can come up while Stop is under way; replaying "online" then would undo its
    // "offline".
    if (stopped_) return;
    connected_ = true;
    first = !everConnected_;
    everConnected_ = true;
    const QString status = topics_.HomeAssistantStatus();
    if (!status.isEmpty()) {
      const QByteArray name = status.toUtf8();
      mosquitto_subscribe(mosq_, nullptr, name.constData(), kQosAtLeastOnce);
    }
    for (const QString& filter : topics_.OwnDiscoveryFilters()) {
      const QByteArray name = filter.toUtf8();
      mosquitto_subscribe(mosq_, nullptr, name.constData(), kQosAtLeastOnce);
    }
    // Under the same lock as the change of connected_: another thread's SetRetained is either
    // stored before this replay or sends after it, so none is missed and no older payload arrives
    // last.
    SendEverything();
  }
  SayOnce(TSeverity::Info, first
                               ? QStringLiteral("connected to MQTT broker %1").arg(Broker())
                               : QStringLiteral("connected to MQTT broker %1 again").arg(Broker()));
}

void TMqttClient::Disconnected(int rc) {
  bool lost = false;
  {
    const std::lock_guard lock(mutex_);
    // Read before connected_ is cleared. rc is 0 for a disconnect this side asked for, and a
    // failed retry finds connected_ already false, so one loss is said once.
    lost = connected_ && rc != 0 && !stopped_;
    connected_ = false;
  }
  if (lost) {
    SayOnce(TSeverity::Warning,
            QStringLiteral("lost MQTT broker %1; measuring goes on, and the connection is tried "
                           "again")
                .arg(Broker()));
  }
}

void TMqttClient::Message(const QString& topic, const QByteArray& payload, bool retained) {
  const std::lock_guard lock(mutex_);
  if (stopped_ || !connected_) return;
  if (topic == topics_.HomeAssistantStatus()) {
    // Home Assistant (re)started: it has forgotten what was not retained on its side.
    if (payload == "online") SendEverything();
    return;
  }
  // A config of this id that the program no longer has (a rule since removed): cleared, so no
  // ghost entity stays. Only retained ones: what the program sends itself comes back live.
  if (retained && !payload.isEmpty() && !discoveryTopics_.contains(topic)) {
    // An empty retained payload makes the broker forget the topic. Its echo is empty too and fails
    // the condition above, so clearing does not loop.
    Send(topic, QByteArray(), kQosAtLeastOnce, true);
    // From homeassistant/binary_sensor/ID/alarm_rh_60/config this takes alarm_rh_60; without the
    // six characters of the prefix, the state topic is velmorixhc2/ID/alarm/rh_60.
    const QString object = topic.section(QLatin1Char('/'), -2, -2);
    if (object.startsWith(QLatin1String("alarm_"))) {
      const QString state = topics_.Base() + QStringLiteral("/alarm/") + object.mid(6);
      if (!retained_.contains(state)) Send(state, QByteArray(), kQosAtLeastOnce, true);
    }
  }
}

}  // namespace vx
