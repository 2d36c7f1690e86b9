/*
 * Turns the command line's MQTT options into settings that the client and the topics can use, or
 * into one error text that names the option at fault. ResolveMqttSettings checks the address
 * first, then the TLS files, the password, the id, the interval and the discovery prefix, and
 * stops at the first error. Host name, port name and environment reach it through the context,
 * which CurrentMqttContext fills from the running system.
 */
#include "mqtt/MqttSettings.h"

#include <QFile>
#include <QUrl>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <arpa/inet.h>
#include <unistd.h>

namespace vx {

namespace {

QString Quoted(const QString& text) {
  return QLatin1Char('"') + text + QLatin1Char('"');
}

// A password file holds the password and perhaps a line end after it.
TResult<QString> ReadPassword(const QString& path, const QString& what) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return TError{QStringLiteral("%1: cannot read %2: %3").arg(what, path, file.errorString())};
  }
  // Reading stops at 64 KiB, whatever the path names. Only line ends at the very end are cut,
  // "\r\n" included; spaces stay part of the password. An empty file gives an empty password,
  // which still counts as given.
  QByteArray bytes = file.read(64 * 1024);
  while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
  return QString::fromUtf8(bytes);
}

}  // namespace

TMqttContext CurrentMqttContext(QString portName) {
  TMqttContext context;
  char host[256] = {};
  // One byte less than the buffer, which starts zeroed, so a cut-off name still ends in a zero. If
  // the call fails, the host name stays empty.
  if (::gethostname(host, sizeof host - 1) == 0) context.HostName = QString::fromLocal8Bit(host);
  context.PortName = std::move(portName);
  context.Environment = [](const char* name) -> std::optional<QString> {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read at the start
    // An unset variable gives nothing, while one set to an empty text gives an empty string; the
    // password lookup tells the two apart.
    if (value == nullptr) return std::nullopt;
    return QString::fromLocal8Bit(value);
  };
  return context;
}

// Tells whether a password would cross a network unencrypted. Names are not resolved: apart from
// localhost, a host that is no numeric loopback address counts as remote.
bool TMqttSettings::PasswordInTheClear() const {
  if (!Password || Tls) return false;
  if (Host == QLatin1String("localhost")) return false;
  const QByteArray host = Host.toLatin1();
  in_addr v4{};
  if (::inet_pton(AF_INET, host.constData(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) != 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.constData(), &v6) == 1) return !IN6_IS_ADDR_LOOPBACK(&v6);
  return true;
}

// Keeps ASCII letters, digits, _ and -, and turns each run of other characters into one _, with
// none added at the start and none left at the end: "rh > 60%" becomes "rh_60". The result may be
// empty, which the caller has to check.
QString MqttNodeId(const QString& text) {
  QString id;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
        u == '-') {
      id += c;
    } else if (!id.isEmpty() && !id.endsWith(QLatin1Char('_'))) {
      id += QLatin1Char('_');
    }
  }
  while (id.endsWith(QLatin1Char('_'))) id.chop(1);
  return id;
}

// A number directly followed by its unit: "1.5m" gives 90,000 ms, while "10" and "10 s" give
// nothing. Spaces around the whole text are allowed.
std::optional<std::chrono::milliseconds> ParseMqttDuration(const QString& text) {
  const QByteArray bytes = text.trimmed().toLatin1();
  const char* begin = bytes.constData();
  const char* end = begin + bytes.size();
  double number = 0;
  const auto [rest, error] = std::from_chars(begin, end, number);
  // from_chars also reads "inf" and "nan", so a successful parse alone is not enough.
  if (error != std::errc() || rest == begin || !std::isfinite(number) || number < 0) {
    return std::nullopt;
  }
  const std::string_view unit(rest, static_cast<size_t>(end - rest));
  double factor = 0;
  if (unit == "ms") {
    factor = 1;
  } else if (unit == "s") {
    factor = 1'000;
  } else if (unit == "m" || unit == "min") {
    factor = 60'000;
  } else if (unit == "h") {
    factor = 3'600'000;
  } else {
    return std::nullopt;
  }
  const double ms = number * factor;
  // At most 365 days. The check comes before the rounding, so the conversion to an integer cannot
  // overflow.
  if (ms > 86'400'000.0 * 365) return std::nullopt;
  return std::chrono::milliseconds(static_cast<int64_t>(std::llround(ms)));
}

TResult<TMqttSettings> ResolveMqttSettings(const TMqttOptions& options,
                                           const TMqttContext& context) {
  TMqttSettings settings;
  // Strict mode rejects a malformed address, where Qt's tolerant mode would try to repair it.
  const QUrl url(options.Url, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) ||
      url.host().isEmpty() || (!url.path().isEmpty() && url.path() != QLatin1String("/")) ||
      url.hasQuery() || url.hasFragment()) {
    return TError{QStringLiteral("--mqtt %1: not a broker's address (mqtt://HOST[:PORT] or "
                                 "mqtts://HOST[:PORT], a user name before an @ if needed)")
                      .arg(Quoted(options.Url))};
  }
  if (!url.password().isEmpty()) {
    return TError{QStringLiteral("--mqtt %1: a password does not go on the command line, where "
                                 "every user sees it; give it with --mqtt-password-file, the "
                                 "credential mqtt-password or VELMORIXHC2_MQTT_PASSWORD")
                      .arg(Quoted(url.toString(QUrl::RemovePassword)))};
  }
  settings.Tls = scheme == QLatin1String("mqtts");
  settings.Host = url.host();
  // The usual ports, 8883 with TLS and 1883 without, apply only when the address names none.
  settings.Port = url.port(settings.Tls ? 8883 : 1883);
  if (settings.Port < 1 || settings.Port > 65535) {
    return TError{QStringLiteral("--mqtt %1: the port is out of range").arg(Quoted(options.Url))};
  }
  settings.User = url.userName();

  for (const auto& [file, option] :
       {std::pair{&options.CaFile, "--mqtt-ca"}, std::pair{&options.CertFile, "--mqtt-cert"},
        std::pair{&options.KeyFile, "--mqtt-key"}}) {
    if (file->isEmpty()) continue;
    // Opened only to find out now, with the option's name at hand, whether the file can be read;
    // the settings keep the path, and the library reads the file later.
    QFile probe(*file);
    if (!probe.open(QIODevice::ReadOnly)) {
      return TError{QStringLiteral("%1 %2: cannot read it: %3")
                        .arg(QLatin1String(option), *file, probe.errorString())};
    }
    if (!settings.Tls) {
      return TError{QStringLiteral("%1 needs an mqtts:// broker; --mqtt %2 is not")
                        .arg(QLatin1String(option), Quoted(options.Url))};
    }
  }
  if (options.CertFile.isEmpty() != options.KeyFile.isEmpty()) {
    return TError{QStringLiteral("--mqtt-cert and --mqtt-key go together")};
  }
  settings.CaFile = options.CaFile;
  settings.CertFile = options.CertFile;
  settings.KeyFile = options.KeyFile;

  // The password: a file named on the command line, the service manager's credential, the
  // environment; in that order.
  if (!options.PasswordFile.isEmpty()) {
    // A source that is present but unreadable ends in an error and does not fall through to the
    // next one.
    auto password = ReadPassword(options.PasswordFile, QStringLiteral("--mqtt-password-file"));
    if (!password) return TError{password.Error()};
    settings.Password = *password;
  } else if (const auto credentials = context.Environment("CREDENTIALS_DIRECTORY");
             credentials && QFile::exists(*credentials + QStringLiteral("/mqtt-password"))) {
    auto password = ReadPassword(*credentials + QStringLiteral("/mqtt-password"),
                                 QStringLiteral("the credential mqtt-password"));
    if (!password) return TError{password.Error()};
    settings.Password = *password;
  } else if (const auto variable = context.Environment("VELMORIXHC2_MQTT_PASSWORD")) {
    settings.Password = *variable;
  }
  // MQTT 3.1.1 does not allow a password without a user name.
  if (settings.Password && settings.User.isEmpty()) {
    return TError{QStringLiteral("--mqtt %1: a password was given but no user name "
                                 "(mqtt://USER@HOST)")
                      .arg(Quoted(options.Url))};
  }

  // Without --mqtt-id, host "museum" and port "/dev/ttyUSB0" give "museum-ttyUSB0". That default
  // keeps at least its hyphen, so only a given id can come out empty, and the error below names
  // that option.
  const QString id = options.Id.isEmpty()
                         ? MqttNodeId(context.HostName + QLatin1Char('-') +
                                      (context.PortName.isEmpty()
                                           ? QStringLiteral("usb0")
                                           : context.PortName.section(QLatin1Char('/'), -1)))
                         : MqttNodeId(options.Id);
  if (id.isEmpty()) {
    return TError{QStringLiteral("--mqtt-id %1: nothing of it is a letter, a digit, _ or -")
                      .arg(Quoted(options.Id))};
  }
  settings.Id = id;

  if (!options.Interval.isEmpty()) {
    const auto interval = ParseMqttDuration(options.Interval);
    if (!interval) {
      return TError{QStringLiteral("--mqtt-interval %1: not a duration (500ms, 10s, 1m)")
                        .arg(Quoted(options.Interval))};
    }
    if (*interval < kShortestMqttInterval) {
      return TError{QStringLiteral("--mqtt-interval %1: the probe is polled every 500 ms; a "
                                   "shorter interval has nothing new to send")
                        .arg(Quoted(options.Interval))};
    }
    settings.Interval = *interval;
  }

  // "none" leaves the prefix unset, which TMqttTopics takes as no discovery. # and + are wildcards
  // that a published topic must not contain, and a slash at either end would make an empty level.
  const QString prefix =
      options.DiscoveryPrefix.isEmpty() ? QStringLiteral("homeassistant") : options.DiscoveryPrefix;
  if (prefix != QLatin1String("none")) {
    if (prefix.contains(QLatin1Char('#')) || prefix.contains(QLatin1Char('+')) ||
        prefix.startsWith(QLatin1Char('/')) || prefix.endsWith(QLatin1Char('/'))) {
      return TError{QStringLiteral("--mqtt-discovery-prefix %1: not a topic prefix (no #, + or "
                                   "a / at either end)")
                        .arg(Quoted(prefix))};
    }
    settings.DiscoveryPrefix = prefix;
  }
  return settings;
}

}  // namespace vx
