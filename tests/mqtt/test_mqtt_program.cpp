// The real program on a real broker: the last will when it is killed, a broker outage it rides
// out without losing a poll from its log, and a probe that is unplugged and comes back.

#include <gtest/gtest.h>
#include <signal.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "tests/mqtt/Broker.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::TBroker;
using test::TMessage;
using test::TSubscriber;

constexpr int kStartMs = 30'000;  // a loaded machine starts a program slowly
constexpr auto kDeadline = 20s;

// The program in a home of its own, ended (killed if need be) with the test.
class TProgramRun {
 public:
  explicit TProgramRun(const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
      env.insert(QString::fromLatin1(name), home_.path());
    }
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(VX_PROGRAM), arguments);
    started_ = process_.waitForStarted(kStartMs);
  }
  ~TProgramRun() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(10'000);
    }
  }
  TProgramRun(const TProgramRun&) = delete;
  TProgramRun& operator=(const TProgramRun&) = delete;

  bool Started() const { return started_; }
  QString Home() const { return home_.path(); }
  void Signal(int number) const { ::kill(static_cast<pid_t>(process_.processId()), number); }
  QProcess& Process() { return process_; }

 private:
  QTemporaryDir home_;
  QProcess process_;
  bool started_ = false;
};

bool IsMessage(const TMessage& m, const char* topic, const char* payload) {
  return m.Topic == QLatin1String(topic) && m.Payload == payload;
}

TEST(MqttProgram, AKilledProgramIsOfflineThroughItsLastWill) {
  TBroker broker;
  TSubscriber sub(broker.Port(), "velmorixhc2/#");
  TProgramRun run(
      {"--headless", "--simulate", "--log", "-", "--mqtt", broker.Url(), "--mqtt-id", "killed"});
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(sub.WaitFor(
      [](const TMessage& m) { return IsMessage(m, "velmorixhc2/killed/availability", "online"); },
      kDeadline));
  const size_t before = sub.Count();
  run.Signal(SIGKILL);
  EXPECT_TRUE(sub.WaitFor(
      [](const TMessage& m) { return IsMessage(m, "velmorixhc2/killed/availability", "offline"); },
      kDeadline, before));
}

// Down for 20 s: the program reconnects by itself (its delay has grown to 16 s by then), sends
// availability and discovery again, and its log has every poll of the outage.
TEST(MqttProgram, RidesOutABrokerOutageWithEveryPollLogged) {
  TBroker broker;
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("session.csv"));
  TProgramRun run({"--headless", "--simulate", "--log", log, "--mqtt", broker.Url(), "--mqtt-id",
                   "outage", "--mqtt-interval", "500ms"});
  ASSERT_TRUE(run.Started());
  {
    TSubscriber sub(broker.Port(), "velmorixhc2/#");
    ASSERT_TRUE(sub.WaitForTopic(QStringLiteral("velmorixhc2/outage/state"), kDeadline));
  }
  const auto down = std::chrono::system_clock::now();
  broker.Stop();
  std::this_thread::sleep_for(20s);
  broker.Start();
  const auto up = std::chrono::system_clock::now();
  TSubscriber sub(broker.Port(), "#");
  // The broker kept nothing (no persistence): what it has now, the program sent again.
  EXPECT_TRUE(sub.WaitFor(
      [](const TMessage& m) { return IsMessage(m, "velmorixhc2/outage/availability", "online"); },
      45s));
  EXPECT_TRUE(
      sub.WaitForTopic(QStringLiteral("homeassistant/sensor/outage/humidity/config"), kDeadline));
  EXPECT_TRUE(sub.WaitForTopic(QStringLiteral("velmorixhc2/outage/state"), kDeadline));
  run.Signal(SIGTERM);
  ASSERT_TRUE(run.Process().waitForFinished(20'000));
  EXPECT_EQ(run.Process().exitCode(), 0);

  // Every 500 ms tick of the outage has its line: no two stamps between the broker's stop and
  // its start further apart than a tick's jitter allows.
  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const auto ms = [](auto t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  qint64 previous = 0;
  int inOutage = 0;
  file.readLine();  // the header
  while (!file.atEnd()) {
    const QByteArray line = file.readLine();
    const QDateTime stamp =
        QDateTime::fromString(QString::fromLatin1(line.left(line.indexOf(','))), Qt::ISODateWithMs);
    ASSERT_TRUE(stamp.isValid()) << line.toStdString();
    const qint64 at = stamp.toMSecsSinceEpoch();
    if (at >= ms(down) && at <= ms(up)) {
      ++inOutage;
      if (previous != 0) {
        EXPECT_LE(at - previous, 1'200) << line.toStdString();
      }
    }
    previous = at;
  }
  EXPECT_GE(inOutage, 38) << "20 s of 500 ms ticks";
}

// The standalone simulator unplugged (SIGUSR1) and plugged back (SIGUSR2): the probe's topic
// follows, so its sensors show as unavailable meanwhile.
TEST(MqttProgram, SaysWhenTheProbeIsUnpluggedAndBack) {
  TBroker broker;
  QTemporaryDir temporary;  // the simulator's pseudo-terminal link lives here
  QProcess simulator;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TMPDIR"), temporary.path());
  simulator.setProcessEnvironment(env);
  simulator.start(QStringLiteral(VX_PROBE_SIM), {});
  ASSERT_TRUE(simulator.waitForStarted(kStartMs));
  ASSERT_TRUE(simulator.waitForReadyRead(kStartMs));
  const QString port = QString::fromUtf8(simulator.readLine()).trimmed();
  ASSERT_FALSE(port.isEmpty());
  struct TEnd {
    QProcess& p;
    ~TEnd() {
      p.terminate();
      if (!p.waitForFinished(5'000)) {
        p.kill();
        p.waitForFinished(5'000);
      }
    }
  } end{simulator};
  TSubscriber sub(broker.Port(), "velmorixhc2/#");
  TProgramRun run(
      {"--headless", "--port", port, "--log", "-", "--mqtt", broker.Url(), "--mqtt-id", "plug"});
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(sub.WaitFor(
      [](const TMessage& m) { return IsMessage(m, "velmorixhc2/plug/probe", "online"); },
      kDeadline));
  size_t before = sub.Count();
  ::kill(static_cast<pid_t>(simulator.processId()), SIGUSR1);
  EXPECT_TRUE(sub.WaitFor(
      [](const TMessage& m) { return IsMessage(m, "velmorixhc2/plug/probe", "offline"); },
      kDeadline, before));
  before = sub.Count();
  ::kill(static_cast<pid_t>(simulator.processId()), SIGUSR2);
  EXPECT_TRUE(sub.WaitFor(
      [](const TMessage& m) { return IsMessage(m, "velmorixhc2/plug/probe", "online"); }, kDeadline,
      before));
}

}  // namespace
}  // namespace vx
