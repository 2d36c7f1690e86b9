#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <map>

#include "mqtt/MqttSettings.h"

namespace vx {
namespace {

TMqttContext Context(const std::map<std::string, QString>& environment = {}) {
  TMqttContext context;
  context.HostName = QStringLiteral("archive-store.local");
  context.PortName = QStringLiteral("/dev/ttyUSB1");
  context.Environment = [environment](const char* name) -> std::optional<QString> {
    const auto it = environment.find(name);
    if (it == environment.end()) return std::nullopt;
    return it->second;
  };
  return context;
}

TEST(MqttSettings, ReadsTheBrokersAddress) {
  struct TCase {
    const char* Url;
    const char* Host;
    int Port;
    bool Tls;
    const char* User;
  };
  for (const TCase c : {TCase{"mqtt://broker.lan", "broker.lan", 1883, false, ""},
                        TCase{"mqtt://broker.lan:1884", "broker.lan", 1884, false, ""},
                        TCase{"mqtts://broker.lan", "broker.lan", 8883, true, ""},
                        TCase{"mqtt://sensor@10.1.2.3", "10.1.2.3", 1883, false, "sensor"},
                        TCase{"MQTTS://[::1]:9000", "::1", 9000, true, ""}}) {
    TMqttOptions options;
    options.Url = QString::fromUtf8(c.Url);
    const auto settings = ResolveMqttSettings(options, Context());
    ASSERT_TRUE(settings.Ok()) << c.Url << ": " << settings.Error().toStdString();
    EXPECT_EQ(settings->Host.toStdString(), c.Host) << c.Url;
    EXPECT_EQ(settings->Port, c.Port) << c.Url;
    EXPECT_EQ(settings->Tls, c.Tls) << c.Url;
    EXPECT_EQ(settings->User.toStdString(), c.User) << c.Url;
  }
}

TEST(MqttSettings, RefusesWhatItCannotUseNamingTheWord) {
  struct TCase {
    TMqttOptions Options;
    const char* Named;
  };
  const auto url = [](const char* text) {
    TMqttOptions options;
    options.Url = QString::fromUtf8(text);
    return options;
  };
  TMqttOptions shortInterval = url("mqtt://broker");
  shortInterval.Interval = QStringLiteral("200ms");
  TMqttOptions badInterval = url("mqtt://broker");
  badInterval.Interval = QStringLiteral("ten seconds");
  TMqttOptions noFile = url("mqtt://user@broker");
  noFile.PasswordFile = QStringLiteral("/nonexistent/password");
  TMqttOptions caWithoutTls = url("mqtt://broker");
  caWithoutTls.CaFile = QStringLiteral("/etc/hostname");
  TMqttOptions emptyId = url("mqtt://broker");
  emptyId.Id = QStringLiteral("//");
  TMqttOptions wildPrefix = url("mqtt://broker");
  wildPrefix.DiscoveryPrefix = QStringLiteral("home/#");
  for (const TCase& c :
       {TCase{url("http://broker"), "\"http://broker\""},
        TCase{url("broker.lan"), "\"broker.lan\""}, TCase{url("mqtt://"), "\"mqtt://\""},
        TCase{url("mqtt://broker/topic"), "\"mqtt://broker/topic\""},
        TCase{url("mqtt://broker:70000"), "mqtt://broker:70000"},
        TCase{url("mqtt://user:secret@broker"), "password"}, TCase{shortInterval, "\"200ms\""},
        TCase{badInterval, "\"ten seconds\""}, TCase{noFile, "/nonexistent/password"},
        TCase{caWithoutTls, "--mqtt-ca"}, TCase{emptyId, "--mqtt-id"},
        TCase{wildPrefix, "\"home/#\""}}) {
    const auto settings = ResolveMqttSettings(c.Options, Context());
    ASSERT_FALSE(settings.Ok()) << c.Options.Url.toStdString() << " " << c.Named;
    EXPECT_TRUE(settings.Error().contains(QString::fromUtf8(c.Named)))
        << settings.Error().toStdString();
    // A refused password never shows in the message.
    EXPECT_FALSE(settings.Error().contains(QStringLiteral("secret")));
  }
}

TEST(MqttSettings, TakesThePasswordFromAFileTheCredentialOrTheEnvironmentInThatOrder) {
  QTemporaryDir dir;
  const auto write = [&](const QString& name, const QByteArray& text) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return file.fileName();
  };
  const QString file = write(QStringLiteral("pw"), "from-file\n");
  write(QStringLiteral("mqtt-password"), "from-credential\r\n");
  TMqttOptions options;
  options.Url = QStringLiteral("mqtt://sensor@broker");
  const std::map<std::string, QString> both{{"CREDENTIALS_DIRECTORY", dir.path()},
                                            {"VELMORIXHC2_MQTT_PASSWORD", "from-environment"}};

  options.PasswordFile = file;
  EXPECT_EQ(ResolveMqttSettings(options, Context(both))->Password, QStringLiteral("from-file"));
  options.PasswordFile.clear();
  EXPECT_EQ(ResolveMqttSettings(options, Context(both))->Password,
            QStringLiteral("from-credential"));
  EXPECT_EQ(
      ResolveMqttSettings(options, Context({{"VELMORIXHC2_MQTT_PASSWORD", "from-env"}}))->Password,
      QStringLiteral("from-env"));
  EXPECT_FALSE(ResolveMqttSettings(options, Context())->Password.has_value());
}

TEST(MqttSettings, SaysWhenAPasswordWouldCrossTheNetworkInTheClear) {
  struct TCase {
    const char* Url;
    bool Clear;
  };
  for (const TCase c : {TCase{"mqtt://u@broker.lan", true}, TCase{"mqtt://u@192.168.1.5", true},
                        TCase{"mqtts://u@broker.lan", false}, TCase{"mqtt://u@127.0.0.1", false},
                        TCase{"mqtt://u@localhost", false}, TCase{"mqtt://u@[::1]", false}}) {
    TMqttOptions options;
    options.Url = QString::fromUtf8(c.Url);
    const auto settings =
        ResolveMqttSettings(options, Context({{"VELMORIXHC2_MQTT_PASSWORD", "pw"}}));
    ASSERT_TRUE(settings.Ok()) << c.Url;
    EXPECT_EQ(settings->PasswordInTheClear(), c.Clear) << c.Url;
  }
}

TEST(MqttSettings, MakesAStableIdOfHomeAssistantsCharacters) {
  TMqttOptions options;
  options.Url = QStringLiteral("mqtt://broker");
  EXPECT_EQ(ResolveMqttSettings(options, Context())->Id,
            QStringLiteral("archive-store_local-ttyUSB1"));
  options.Id = QStringLiteral("Store 3 / Case #12");
  EXPECT_EQ(ResolveMqttSettings(options, Context())->Id, QStringLiteral("Store_3_Case_12"));
  TMqttContext noPort = Context();
  noPort.PortName.clear();
  options.Id.clear();
  EXPECT_EQ(ResolveMqttSettings(options, noPort)->Id, QStringLiteral("archive-store_local-usb0"));
}

TEST(MqttSettings, ReadsIntervals) {
  struct TCase {
    const char* Text;
    int64_t Ms;
  };
  for (const TCase c : {TCase{"500ms", 500}, TCase{"10s", 10'000}, TCase{"2.5s", 2'500},
                        TCase{"1m", 60'000}, TCase{"1h", 3'600'000}}) {
    const auto ms = ParseMqttDuration(QString::fromUtf8(c.Text));
    ASSERT_TRUE(ms.has_value()) << c.Text;
    EXPECT_EQ(ms->count(), c.Ms) << c.Text;
  }
  for (const char* bad : {"", "10", "s", "-1s", "1d", "nan s", "1e300s"}) {
    EXPECT_FALSE(ParseMqttDuration(QString::fromUtf8(bad)).has_value()) << bad;
  }
}

}  // namespace
}  // namespace vx
