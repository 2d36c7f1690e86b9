/*
 * Checks the MQTT client and listener against a live broker: what they publish, what is retained,
 * and what they report when the connection fails. A test starts a TBroker, builds the program's
 * side with its diagnostics going to a TSaid, waits for the connection and then feeds polls by
 * hand. A TSubscriber reads the result back from the broker, either as a latecomer that gets only
 * retained messages or as an early one that sees live traffic. Objects are declared in the order
 * broker, diagnostics, side, so the side is destroyed first and its sink never outlives the list
 * it writes to.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <memory>

#include "mqtt/MqttClient.h"
#include "mqtt/MqttListener.h"
#include "tests/mqtt/Broker.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::TBroker;
using test::TMessage;
using test::TSubscriber;

// Every wait has a deadline well beyond what a loaded machine needs.
constexpr auto kDeadline = 15s;

// Collects diagnostic lines. The sink captures this object's address, so a TSaid must outlive
// every client that was given its sink; the mutex lets lines arrive on one thread while the test
// counts on another.
struct TSaid {
  std::mutex Mutex;
  QStringList Lines;
  TDiagnosticSink Sink() {
    return [this](TSeverity, const QString& text) {
      const std::lock_guard lock(Mutex);
      Lines << text;
    };
  }
  // Counts the lines that contain the part anywhere, case-sensitively, not the occurrences within
  // a line.
  int Count(const QString& part) {
    const std::lock_guard lock(Mutex);
    return static_cast<int>(Lines.filter(part).size());
  }
};

// One program's MQTT side: settings, topics, the client and its listener.
struct TSide {
  // Settings go through the same resolver as real options, with a stand-alone context in place of
  // the machine's environment. Failures are EXPECTs, since gtest's ASSERT macros cannot be used in
  // a constructor. Start does not promise a connection yet, so tests follow with WaitConnected.
  TSide(const TBroker& broker, TSaid& said, const QStringList& rules = {},
        const QString& extraUrl = {}, const std::optional<QString>& password = std::nullopt) {
    TMqttOptions options;
    options.Url = extraUrl.isEmpty() ? broker.Url() : extraUrl;
    options.Id = QStringLiteral("test-probe");
    // The tests count on this short interval: a pause of 600 ms is enough for the next state to be
    // due.
    options.Interval = QStringLiteral("500ms");
    TMqttContext context;
    context.HostName = QStringLiteral("host");
    // Answers for the password variable only and says "not set" for the rest, so variables of the
    // machine running the test play no part. The password is captured by value, as the function
    // may be called after the constructor's argument is gone.
    context.Environment = [password](const char* name) -> std::optional<QString> {
      if (std::string_view(name) == "VELMORIXHC2_MQTT_PASSWORD") return password;
      return std::nullopt;
    };
    auto resolved = ResolveMqttSettings(options, context);
    EXPECT_TRUE(resolved.Ok()) << resolved.Error().toStdString();
    Settings = *resolved;
    Topics = std::make_unique<TMqttTopics>(Settings, QStringLiteral("1.2.3"));
    Client = std::make_unique<TMqttClient>(Settings, *Topics, said.Sink());
    Listener = std::make_unique<TMqttListener>(*Client, *Topics, Settings.Interval, rules);
    EXPECT_TRUE(Client->Start(Topics->Discovery(rules)).Ok());
  }

  // Mind the order: the parameters are rh, t, dp, while the slot takes t, rh, dp, time. The reply
  // text is the same whatever the arguments; the varying figures travel in the slot alone. The
  // time's fraction .5 is noon, and 7200 seconds of offset appear as +02:00 in the published time.
  void Poll(double rh, double t, double dp) {
    TPollAnswered poll;
    poll.Reply = QStringLiteral("{F00rdd 001; 45.25;...}");
    poll.Slot = {t, rh, dp, 46'204.5};  // 2026-07-01 12:00 local
    poll.UtcOffsetSeconds = 7'200;
    poll.HasSlot = true;
    Listener->PollAnswered(poll);
  }
  // A poll that has its slot but no reply text and no values set, which is how a silent probe
  // looks to the listener.
  void Silent() {
    TPollAnswered poll;
    poll.HasSlot = true;
    Listener->PollAnswered(poll);
  }

  // Destroyed in reverse order: the listener goes before the client and topics it was built on,
  // and the client before the topics.
  TMqttSettings Settings;
  std::unique_ptr<TMqttTopics> Topics;
  std::unique_ptr<TMqttClient> Client;
  std::unique_ptr<TMqttListener> Listener;
};

// A payload that is not a JSON object gives an empty object, so lookups yield empty defaults and
// the comparison fails instead of crashing.
QJsonObject Json(const QByteArray& payload) {
  return QJsonDocument::fromJson(payload).object();
}

// Connected() is read once more after the loop, so a connection made just at the deadline still
// counts.
bool WaitConnected(const TMqttClient& client) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!client.Connected() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  return client.Connected();
}

// The poll goes out before the subscriber exists, so the first half sees retained messages only:
// discovery, availability, probe and alarm. The second half polls again to catch the state live.
TEST(MqttBroker, PublishesDiscoveryAvailabilityAndStateAsDocumented) {
  TBroker broker;
  TSaid said;
  // The rule's text shapes its topics: rh>60 turns up below as alarm_rh_60 in discovery and
  // alarm/rh_60 for its state.
  TSide side(broker, said, {QStringLiteral("rh>60")});
  ASSERT_TRUE(WaitConnected(*side.Client));
  side.Poll(45.25, 21.5, 9.125);
  // A subscriber that comes later sees what is retained.
  std::this_thread::sleep_for(200ms);
  TSubscriber sub(broker.Port(), "#");

  const auto humidity = sub.WaitForTopic(
      QStringLiteral("homeassistant/sensor/test-probe/humidity/config"), kDeadline);
  ASSERT_TRUE(humidity.has_value());
  EXPECT_TRUE(humidity->Retained);
  const QJsonObject config = Json(humidity->Payload);
  EXPECT_EQ(config[QStringLiteral("device_class")].toString(), QStringLiteral("humidity"));
  EXPECT_EQ(config[QStringLiteral("unit_of_measurement")].toString(), QStringLiteral("%"));
  EXPECT_EQ(config[QStringLiteral("state_class")].toString(), QStringLiteral("measurement"));
  EXPECT_EQ(config[QStringLiteral("suggested_display_precision")].toInt(), 1);
  EXPECT_EQ(config[QStringLiteral("state_topic")].toString(),
            QStringLiteral("velmorixhc2/test-probe/state"));
  EXPECT_EQ(config[QStringLiteral("availability_mode")].toString(), QStringLiteral("all"));
  // With mode "all", Home Assistant shows the sensor as available only while both topics say
  // online. The probe entity further down has a single availability topic instead, so it can still
  // report that the probe is gone.
  EXPECT_EQ(config[QStringLiteral("availability")].toArray().size(), 2);
  EXPECT_EQ(config[QStringLiteral("unique_id")].toString(), QStringLiteral("test-probe_humidity"));
  EXPECT_EQ(config[QStringLiteral("name")].toString(), QStringLiteral("Humidity"));
  // In seconds. Even at this test's 500 ms interval the value must not fall below 30, or a brief
  // gap between states would blank the sensor.
  EXPECT_GE(config[QStringLiteral("expire_after")].toInt(), 30);
  const QJsonObject device = config[QStringLiteral("device")].toObject();
  EXPECT_EQ(device[QStringLiteral("identifiers")].toArray().first().toString(),
            QStringLiteral("velmorixhc2_test-probe"));
  EXPECT_EQ(device[QStringLiteral("sw_version")].toString(), QStringLiteral("1.2.3"));
  EXPECT_EQ(config[QStringLiteral("origin")].toObject()[QStringLiteral("name")].toString(),
            QStringLiteral("VelmorixHC2"));
  // Entity names never repeat the device's.
  for (const char* object : {"temperature", "dew_point"}) {
    const auto other = sub.WaitForTopic(
        QStringLiteral("homeassistant/sensor/test-probe/%1/config").arg(QLatin1String(object)),
        kDeadline);
    ASSERT_TRUE(other.has_value()) << object;
    EXPECT_EQ(Json(other->Payload)[QStringLiteral("device_class")].toString(),
              QStringLiteral("temperature"));
    EXPECT_FALSE(Json(other->Payload)[QStringLiteral("name")].toString().contains(
        QStringLiteral("VelmorixHC2")));
  }
  const auto absolute = sub.WaitForTopic(
      QStringLiteral("homeassistant/sensor/test-probe/absolute_humidity/config"), kDeadline);
  ASSERT_TRUE(absolute.has_value());
  EXPECT_EQ(Json(absolute->Payload)[QStringLiteral("device_class")].toString(),
            QStringLiteral("absolute_humidity"));
  EXPECT_EQ(Json(absolute->Payload)[QStringLiteral("unit_of_measurement")].toString(),
            QStringLiteral("g/m³"));
  const auto pi = sub.WaitForTopic(
      QStringLiteral("homeassistant/sensor/test-probe/preservation_index/config"), kDeadline);
  ASSERT_TRUE(pi.has_value());
  // Checked with contains(), because looking up a missing key gives an empty string, the same as a
  // key with an empty value.
  EXPECT_FALSE(Json(pi->Payload).contains(QStringLiteral("device_class")));
  const auto probe = sub.WaitForTopic(
      QStringLiteral("homeassistant/binary_sensor/test-probe/probe/config"), kDeadline);
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(Json(probe->Payload)[QStringLiteral("device_class")].toString(),
            QStringLiteral("connectivity"));
  EXPECT_EQ(Json(probe->Payload)[QStringLiteral("availability_topic")].toString(),
            QStringLiteral("velmorixhc2/test-probe/availability"));
  const auto alarm = sub.WaitForTopic(
      QStringLiteral("homeassistant/binary_sensor/test-probe/alarm_rh_60/config"), kDeadline);
  ASSERT_TRUE(alarm.has_value());
  EXPECT_EQ(Json(alarm->Payload)[QStringLiteral("device_class")].toString(),
            QStringLiteral("problem"));

  const auto online =
      sub.WaitForTopic(QStringLiteral("velmorixhc2/test-probe/availability"), kDeadline);
  ASSERT_TRUE(online.has_value());
  EXPECT_EQ(online->Payload, "online");
  EXPECT_TRUE(online->Retained);
  const auto probeState =
      sub.WaitForTopic(QStringLiteral("velmorixhc2/test-probe/probe"), kDeadline);
  ASSERT_TRUE(probeState.has_value());
  EXPECT_EQ(probeState->Payload, "online");
  const auto alarmState =
      sub.WaitForTopic(QStringLiteral("velmorixhc2/test-probe/alarm/rh_60"), kDeadline);
  ASSERT_TRUE(alarmState.has_value());
  // 45.25 is not above 60, so the alarm for rh>60 is off, but its state is published all the same.
  EXPECT_EQ(Json(alarmState->Payload)[QStringLiteral("state")].toString(), QStringLiteral("OFF"));

  // The state is not retained: it comes with the next poll, an interval later.
  std::this_thread::sleep_for(600ms);
  // Messages so far are excluded by index, so only a state caused by the next poll can match. That
  // poll is compared as exact text below, which pins the order of the keys and the rounding as
  // well as the values.
  const size_t before = sub.Count();
  side.Poll(45.25, 21.5, 9.125);
  const auto state =
      sub.WaitForTopic(QStringLiteral("velmorixhc2/test-probe/state"), kDeadline, before);
  ASSERT_TRUE(state.has_value());
  EXPECT_FALSE(state->Retained);
  // The derived figures rounded to what they mean: 0.01 g/m³, 0.1 year, 0.01 % of wood's mass.
  EXPECT_EQ(state->Payload, R"({"rh":45.25,"t":21.5,"dp":9.125,"ah":8.51,"pi":38.2,"emc":8.49,)"
                            R"("time":"2026-07-01T12:00:00.000+02:00"})");
}

TEST(MqttBroker, LeavesAnAbsentValueOutAndSaysWhenTheProbeIsSilent) {
  TBroker broker;
  TSaid said;
  TSide side(broker, said);
  ASSERT_TRUE(WaitConnected(*side.Client));
  TSubscriber sub(broker.Port(), "velmorixhc2/#");
  // Seeing the retained availability proves that the subscription is in place. Without this wait
  // the poll could go out first, and its state, not being retained, would be lost to this
  // subscriber.
  ASSERT_TRUE(sub.WaitForTopic(QStringLiteral("velmorixhc2/test-probe/availability"), kDeadline));
  side.Poll(NoValue, 21.5, NoValue);
  const auto state = sub.WaitForTopic(QStringLiteral("velmorixhc2/test-probe/state"), kDeadline);
  ASSERT_TRUE(state.has_value());
  // Compares the whole key list, which QJsonObject returns sorted. Without humidity the derived
  // ah, pi and emc must be missing too, along with rh and dp.
  EXPECT_EQ(Json(state->Payload).keys(),
            (QStringList{QStringLiteral("t"), QStringLiteral("time")}));

  const size_t before = sub.Count();
  side.Silent();
  const auto offline = sub.WaitFor(
      [](const TMessage& m) {
        return m.Topic == QStringLiteral("velmorixhc2/test-probe/probe") && m.Payload == "offline";
      },
      kDeadline, before);
  EXPECT_TRUE(offline.has_value());
  // An answered poll after the silence must bring the probe back. The same start index serves, as
  // the offline message cannot match a search for "online".
  side.Poll(45, 21, 9);
  EXPECT_TRUE(sub.WaitFor(
      [](const TMessage& m) {
        return m.Topic == QStringLiteral("velmorixhc2/test-probe/probe") && m.Payload == "online";
      },
      kDeadline, before));
}

// A broker drops the last will on a clean disconnect, so the client has to publish "offline"
// itself. The subscriber arrives after the stop and can only learn it from a retained message.
TEST(MqttBroker, AStopSaysOfflineItself) {
  TBroker broker;
  TSaid said;
  TSide side(broker, said);
  ASSERT_TRUE(WaitConnected(*side.Client));
  side.Client->Stop(2s);
  TSubscriber sub(broker.Port(), "velmorixhc2/#");
  const auto availability =
      sub.WaitForTopic(QStringLiteral("velmorixhc2/test-probe/availability"), kDeadline);
  ASSERT_TRUE(availability.has_value());
  EXPECT_EQ(availability->Payload, "offline");
}

// The broker loses everything (no persistence) while it is down; the program sends it all
// again when it is back, and said each change once.
TEST(MqttBroker, ReconnectsAfterAnOutageAndSendsWhatMustBeThere) {
  TBroker broker;
  TSaid said;
  TSide side(broker, said);
  ASSERT_TRUE(WaitConnected(*side.Client));
  broker.Stop();
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  // The client has to notice the loss first; otherwise the polls below might still be handed to a
  // connection it believes to be alive.
  while (side.Client->Connected() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(side.Client->Connected());
  for (int i = 0; i < 10; ++i) side.Poll(45, 21, 9);  // sent nowhere, kept nowhere
  std::this_thread::sleep_for(3s);
  // Same port and configuration as before, so the client's URL stays valid, but the retained
  // messages are gone.
  broker.Start();
  // The reconnect delay has grown to a few seconds by now.
  const auto back = std::chrono::steady_clock::now() + 45s;
  while (!side.Client->Connected() && std::chrono::steady_clock::now() < back) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(side.Client->Connected());
  // A newcomer to a broker that started empty: whatever it receives was sent after the restart.
  TSubscriber sub(broker.Port(), "#");
  EXPECT_TRUE(sub.WaitForTopic(QStringLiteral("homeassistant/sensor/test-probe/humidity/config"),
                               kDeadline));
  const auto availability =
      sub.WaitForTopic(QStringLiteral("velmorixhc2/test-probe/availability"), kDeadline);
  ASSERT_TRUE(availability.has_value());
  EXPECT_EQ(availability->Payload, "online");
  // One line for the whole outage, however many attempts failed in between; the return is likewise
  // reported once.
  EXPECT_EQ(said.Count(QStringLiteral("lost MQTT broker")), 1);
  EXPECT_EQ(said.Count(QStringLiteral("connected to MQTT broker %1 again").arg(broker.Url())), 1);
}

TEST(MqttBroker, SendsTheDiscoveryAgainWhenHomeAssistantComesOnline) {
  TBroker broker;
  TSaid said;
  TSide side(broker, said);
  ASSERT_TRUE(WaitConnected(*side.Client));
  TSubscriber sub(broker.Port(), "homeassistant/#");
  // The first discovery must have arrived before the count is taken, or it could pass for the
  // repeated one.
  ASSERT_TRUE(sub.WaitForTopic(QStringLiteral("homeassistant/sensor/test-probe/humidity/config"),
                               kDeadline));
  const size_t before = sub.Count();
  const auto asked = std::chrono::steady_clock::now();
  // Plays Home Assistant's birth message, sent over the subscriber's own connection. The
  // subscriber receives it back too, and the search below passes over it by topic.
  sub.Publish("homeassistant/status", "online", false);
  // A broker sets the retain flag only on messages it hands out from its store at subscription;
  // those forwarded live arrive without it. An unretained config is therefore one published just
  // now.
  const auto again = sub.WaitFor(
      [](const TMessage& m) {
        return m.Topic == QStringLiteral("homeassistant/sensor/test-probe/humidity/config") &&
               !m.Retained;
      },
      kDeadline, before);
  ASSERT_TRUE(again.has_value());
  // Only informs about the delay; the test sets no limit on it besides the deadline of the wait.
  std::cout << "discovery again after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - asked)
                   .count()
            << " ms\n";
}

// Plants the retained leftovers of a rule t>25, then starts a side that knows only rh>60. The side
// must find the old entity on the broker and clear it, leaving its own alone.
TEST(MqttBroker, RemovesTheEntityOfARuleThatNoLongerExists) {
  TBroker broker;
  const QString ghost = QStringLiteral("homeassistant/binary_sensor/test-probe/alarm_t_25/config");
  {
    TSubscriber earlier(broker.Port(), "#");
    earlier.Publish(ghost.toUtf8().constData(), R"({"name":"Alarm t>25"})", true);
    earlier.Publish("velmorixhc2/test-probe/alarm/t_25", R"({"state":"ON"})", true);
    // Publish does not wait for the broker, so the ghost's return is the proof that it was stored
    // before this connection closes and the side starts.
    ASSERT_TRUE(earlier.WaitForTopic(ghost, kDeadline));
  }
  TSaid said;
  TSide side(broker, said, {QStringLiteral("rh>60")});
  ASSERT_TRUE(WaitConnected(*side.Client));
  TSubscriber watcher(broker.Port(), "#");
  ASSERT_TRUE(watcher.WaitForTopic(
      QStringLiteral("homeassistant/binary_sensor/test-probe/alarm_rh_60/config"), kDeadline));
  // Until the ghost is cleared a newcomer still gets it retained; afterwards it gets nothing.
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  bool cleared = false;
  while (!cleared && std::chrono::steady_clock::now() < deadline) {
    // A new subscriber for each round, since retained messages are handed out only when a
    // subscription is made. The probe's config, which must be there in any case, shows that the
    // handing out has begun; the 100 ms leave time for the rest.
    TSubscriber late(broker.Port(), "homeassistant/binary_sensor/test-probe/#");
    late.WaitForTopic(QStringLiteral("homeassistant/binary_sensor/test-probe/probe/config"),
                      kDeadline);
    std::this_thread::sleep_for(100ms);
    cleared = true;
    for (const TMessage& m : late.Messages()) {
      // An empty payload on the ghost's topic is the clearing itself, seen live, and does not
      // count as the ghost still being there.
      if (m.Topic == ghost && !m.Payload.isEmpty()) cleared = false;
    }
  }
  EXPECT_TRUE(cleared);
  // The rule that exists stays.
  TSubscriber last(broker.Port(), "homeassistant/#");
  EXPECT_TRUE(last.WaitForTopic(
      QStringLiteral("homeassistant/binary_sensor/test-probe/alarm_rh_60/config"), kDeadline));
}

TEST(MqttBroker, SaysARefusedPasswordOnceAndKeepsTrying) {
  // A password file made with the broker's own tool.
  QTemporaryDir dir;
  const QString passwords = dir.filePath(QStringLiteral("passwords"));
  // With -c the tool creates the file and with -b it takes the password from the command line, so
  // it does not stop to prompt.
  ASSERT_EQ(QProcess::execute(QStringLiteral("mosquitto_passwd"),
                              {QStringLiteral("-b"), QStringLiteral("-c"), passwords,
                               QStringLiteral("sensor"), QStringLiteral("right")}),
            0);
  TBroker broker(QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords));
  // The URL carries the user name only; the password reaches the settings through the environment
  // function of TSide.
  const QString url = QStringLiteral("mqtt://sensor@127.0.0.1:%1").arg(broker.Port());
  TSaid wrongSaid;
  TSide wrong(broker, wrongSaid, {}, url, QStringLiteral("wrong"));
  TSaid rightSaid;
  TSide right(broker, rightSaid, {}, url, QStringLiteral("right"));
  // The right password getting in shows that the broker and its password file work, so the other
  // client's failure comes from its password.
  ASSERT_TRUE(WaitConnected(*right.Client));
  // Three tries at least (1 s, 2 s, 4 s apart).
  std::this_thread::sleep_for(5s);
  EXPECT_FALSE(wrong.Client->Connected());
  // With waits of 1, 2 and 4 s, tries fall at about 0, 1 and 3 s, and the next only at 7 s. Three
  // refusals within the 5 s must still give a single line.
  EXPECT_EQ(wrongSaid.Count(QStringLiteral("refused")), 1);
  EXPECT_EQ(rightSaid.Count(QStringLiteral("refused")), 0);
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// A certificate authority and a broker certificate for 127.0.0.1, made for the test.
bool MakeCertificates(const QString& dir, const QString& name) {
  // Runs in the given folder, so the file names in the arguments are relative to it. False if
  // openssl cannot be started, takes over 30 s or exits with an error.
  const auto run = [&](const QStringList& arguments) {
    QProcess openssl;
    openssl.setWorkingDirectory(dir);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    return openssl.waitForFinished(30'000) && openssl.exitCode() == 0;
  };
  const QString ca = name + QStringLiteral("-ca");
  // Three steps, each needing the files of the one before, so && stops at the first failure: a
  // self-signed authority, a key with a signing request, and the request signed by the authority.
  // For "broker" this leaves broker-ca.crt, broker.crt and broker.key among others. The keys are
  // unencrypted (-nodes), so the broker can load them without a passphrase. san.ext must already
  // be in the folder.
  return run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
              QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
              QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + ca,
              QStringLiteral("-keyout"), ca + QStringLiteral(".key"), QStringLiteral("-out"),
              ca + QStringLiteral(".crt")}) &&
         run({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
              QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
              QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
              name + QStringLiteral(".csr")}) &&
         run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
              name + QStringLiteral(".csr"), QStringLiteral("-CA"), ca + QStringLiteral(".crt"),
              QStringLiteral("-CAkey"), ca + QStringLiteral(".key"),
              QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
              QStringLiteral("-extfile"), QStringLiteral("san.ext"), QStringLiteral("-out"),
              name + QStringLiteral(".crt")});
}

TEST(MqttBroker, SpeaksTlsWithAPrivateCaAndSaysOnceWhenTheCaIsWrong) {
  QTemporaryDir dir;
  {
    // The clients connect by address, which is checked against an IP entry in subjectAltName. The
    // inner scope closes the file, so its text is on disk before openssl reads it.
    QFile san(dir.filePath(QStringLiteral("san.ext")));
    ASSERT_TRUE(san.open(QIODevice::WriteOnly));
    san.write("subjectAltName=IP:127.0.0.1\n");
  }
  ASSERT_TRUE(MakeCertificates(dir.path(), QStringLiteral("broker")));
  // A second authority, equally valid in form, that did not sign the broker's certificate.
  ASSERT_TRUE(MakeCertificates(dir.path(), QStringLiteral("other")));
  const int tlsPort = test::FreeLoopbackPort();
  // The broker keeps its plain listener, which Start uses to see that it is up, and gets a TLS one
  // on a second port; the certificate lines belong to the listener named just before them. The
  // three paths are filled in by one arg() call, so a percent sign in a path is not taken for a
  // placeholder.
  TBroker broker(QStringLiteral("allow_anonymous true\nlistener %1 127.0.0.1\ncafile %2\n"
                                "certfile %3\nkeyfile %4\n")
                     .arg(tlsPort)
                     .arg(dir.filePath(QStringLiteral("broker-ca.crt")),
                          dir.filePath(QStringLiteral("broker.crt")),
                          dir.filePath(QStringLiteral("broker.key"))));
  const QString url = QStringLiteral("mqtts://127.0.0.1:%1").arg(tlsPort);
  // Builds a client without a listener or discovery, as only the connection matters here.
  const auto side = [&](TSaid& said, const QString& ca) {
    TMqttOptions options;
    options.Url = url;
    options.CaFile = ca;
    options.Id = QStringLiteral("tls-probe");
    TMqttContext context;
    context.Environment = [](const char*) { return std::optional<QString>(); };
    auto settings = ResolveMqttSettings(options, context);
    EXPECT_TRUE(settings.Ok()) << settings.Error().toStdString();
    auto topics = std::make_unique<TMqttTopics>(*settings, QStringLiteral("1"));
    auto client = std::make_unique<TMqttClient>(*settings, *topics, said.Sink());
    EXPECT_TRUE(client->Start({}).Ok());
    // The topics come first in the pair, so the client, as its second member, is destroyed before
    // the topics it was built with.
    return std::pair{std::move(topics), std::move(client)};
  };
  TSaid rightSaid;
  const auto right = side(rightSaid, dir.filePath(QStringLiteral("broker-ca.crt")));
  TSaid wrongSaid;
  const auto wrong = side(wrongSaid, dir.filePath(QStringLiteral("other-ca.crt")));
  EXPECT_TRUE(WaitConnected(*right.second));
  std::this_thread::sleep_for(4s);  // two tries at least
  EXPECT_FALSE(wrong.second->Connected());
  {
    // Lines is read directly here, so the lock that Count() would take has to be taken by hand.
    // The check covers every line said, not only matching ones: repeated failures may add nothing
    // to the first report.
    const std::lock_guard lock(wrongSaid.Mutex);
    EXPECT_EQ(wrongSaid.Lines.size(), 1) << wrongSaid.Lines.join(QLatin1Char(10)).toStdString();
  }
  EXPECT_EQ(rightSaid.Count(QStringLiteral("connected to MQTT broker")), 1);
}

}  // namespace
}  // namespace vx
