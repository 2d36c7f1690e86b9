/*
 * Runs a private MQTT broker process and a client that records traffic, so that a test can check
 * what really passes between programs. TBroker writes its configuration, starts the process and
 * returns once the port accepts a connection; Stop and Start can then be repeated on the same port
 * to play an outage. TSubscriber connects to such a port, and libmosquitto's thread fills its
 * message list while the test thread waits on it under one mutex. A test takes Count() before it
 * triggers something and passes it as `from`, so that earlier messages are not mistaken for the
 * answer.
 */
#pragma once
// A real mosquitto broker for a test, on a free loopback port, with a configuration and a
// folder of its own (removed with it); and a subscriber that records what the broker hands out.

#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vx::test {

// A port that was free a moment ago: bound to 0, read back, closed.
inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The folder is declared before the process, so at destruction the process goes first and its
// files outlast it. The port is picked once, so a Start after a Stop serves the same Url().
class TBroker {
 public:
  // extra: more lines of mosquitto.conf (a password file, a TLS listener).
  explicit TBroker(QString extra = {}) : extra_(std::move(extra)), port_(FreeLoopbackPort()) {
    Start();
  }
  ~TBroker() { Stop(); }
  TBroker(const TBroker&) = delete;
  TBroker& operator=(const TBroker&) = delete;

  int Port() const { return port_; }
  QString Folder() const { return dir_.path(); }
  QString Url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(port_); }

  void Start() {
    QFile conf(dir_.filePath(QStringLiteral("mosquitto.conf")));
    if (!conf.open(QIODevice::WriteOnly)) throw std::runtime_error("broker: no conf");
    QString text = QStringLiteral("listener %1 127.0.0.1\npersistence false\n").arg(port_);
    // Run as root, the broker would drop to its own user and could not read the test's files.
    if (::geteuid() == 0) text += QStringLiteral("user root\n");
    // Extra text replaces the anonymous default instead of adding to it, so it must say itself who
    // may connect.
    text += extra_.isEmpty() ? QStringLiteral("allow_anonymous true\n") : extra_;
    conf.write(text.toUtf8());
    conf.close();
    process_.setProgram(QStringLiteral("mosquitto"));
    process_.setArguments({QStringLiteral("-c"), conf.fileName()});
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start();
    if (!process_.waitForStarted(10'000)) throw std::runtime_error("broker: did not start");
    // Up when it accepts a connection.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(port_));
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      if (up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("broker: not listening: " + process_.readAll().toStdString());
  }

  // Does nothing when the process is not running, so the destructor can follow an explicit Stop.
  // Waiting for the end frees the port for the next Start.
  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5'000)) {
      process_.kill();
      process_.waitForFinished(5'000);
    }
  }

 private:
  QTemporaryDir dir_;
  QString extra_;
  int port_;
  QProcess process_;
};

struct TMessage {
  QString Topic;
  QByteArray Payload;
  bool Retained = false;
};

// Subscribes to a filter and keeps every message, for the test to wait on.
class TSubscriber {
 public:
  TSubscriber(int port, const char* filter) {
    mosquitto_lib_init();
    mosq_ = mosquitto_new(nullptr, true, this);
    // Runs on the library's thread. Topic and payload are copied, because the library frees the
    // message once the callback returns.
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* me = static_cast<TSubscriber*>(self);
      const std::lock_guard lock(me->mutex_);
      me->messages_.push_back({QString::fromUtf8(m->topic),
                               QByteArray(static_cast<const char*>(m->payload), m->payloadlen),
                               m->retain});
      me->changed_.notify_all();
    });
    filter_ = filter;
    // Subscribing from this callback means the broker has accepted the session, and it happens
    // again after a reconnect, as a clean session keeps no subscriptions.
    mosquitto_connect_callback_set(mosq_, [](mosquitto* mosq, void* self, int rc) {
      if (rc == 0) mosquitto_subscribe(mosq, nullptr, static_cast<TSubscriber*>(self)->filter_, 1);
    });
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) {
      throw std::runtime_error("subscriber: cannot connect");
    }
    mosquitto_loop_start(mosq_);
  }
  // Disconnecting first lets the network thread end, so the unforced stop can join it; only then
  // may the client be freed.
  ~TSubscriber() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
  }
  TSubscriber(const TSubscriber&) = delete;
  TSubscriber& operator=(const TSubscriber&) = delete;

  // The first message from index `from` on that matches, within the deadline.
  std::optional<TMessage> WaitFor(const std::function<bool(const TMessage&)>& match,
                                  std::chrono::milliseconds deadline, size_t from = 0) {
    std::unique_lock lock(mutex_);
    std::optional<TMessage> found;
    // The list is searched before the first wait, so a message already there counts. `match` runs
    // with the mutex held and must not call Count() or Messages(), which would lock it again. On a
    // timeout the result stays empty.
    changed_.wait_for(lock, deadline, [&] {
      for (size_t i = from; i < messages_.size(); ++i) {
        if (match(messages_[i])) {
          found = messages_[i];
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::optional<TMessage> WaitForTopic(const QString& topic, std::chrono::milliseconds deadline,
                                       size_t from = 0) {
    return WaitFor([&](const TMessage& m) { return m.Topic == topic; }, deadline, from);
  }
  size_t Count() const {
    const std::lock_guard lock(mutex_);
    return messages_.size();
  }
  std::vector<TMessage> Messages() const {
    const std::lock_guard lock(mutex_);
    return messages_;
  }
  void Publish(const char* topic, const QByteArray& payload, bool retain) {
    mosquitto_publish(mosq_, nullptr, topic, static_cast<int>(payload.size()), payload.constData(),
                      1, retain);
  }

 private:
  mosquitto* mosq_ = nullptr;
  // A pointer, not a copy: the text must live as long as the subscriber, as a literal does.
  const char* filter_ = "#";
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TMessage> messages_;
};

}  // namespace vx::test
