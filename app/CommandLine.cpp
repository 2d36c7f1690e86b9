/*
 * Turns the argument list into a TCommandLine or into an error that ends with a hint to --help.
 * The options are declared first and parsed in one go; then the first way that fits is taken:
 * help, version, viewing a log, writing a report, and last a measuring run. The first four return
 * early, so the checks further down concern measuring alone. These go from single options to
 * combinations of them, and the first refusal ends the work. ArgumentsOf makes the expected list
 * out of argc and argv.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include "alarms/AlarmRule.h"
#include "app/OptionChecks.h"

namespace vx {

// Nothing is printed and the process is not ended here: help and version travel back as text in
// Answer, refusals as an error. When several things are wrong, only the first one found is
// reported, so the order of the checks decides which message the user sees.
TResult<TCommandLine> ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Measures humidity, temperature and dew point with one HC2 probe on an FTDI "
                     "USB-serial adapter, twice a second."));
  // Our own help and version options: the toolkit's would offer its own options too, which this
  // parser, running before the toolkit, does not take.
  const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                      QStringLiteral("Print these options and end."));
  const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                         QStringLiteral("Print the version and end."));
  const QCommandLineOption port(
      QStringLiteral("port"),
      QStringLiteral("Use this serial device (for example /dev/ttyUSB0) instead of the first "
                     "FTDI adapter."),
      QStringLiteral("PATH"));
  // An option without a value name is a plain flag: --simulate=x is refused by the parser itself,
  // while --port, which has one, is refused when its value is missing.
  const QCommandLineOption simulate(
      QStringLiteral("simulate"),
      QStringLiteral("Measure with the built-in simulated probe instead of real hardware."));
  const QCommandLineOption outputDir(
      QStringLiteral("output-dir"),
      QStringLiteral("Save CSV files and chart images into this folder."), QStringLiteral("DIR"));
  const QCommandLineOption log(
      QStringLiteral("log"),
      QStringLiteral("Append one line per poll to this file, written when the poll's slot is "
                     "closed; - is standard output."),
      QStringLiteral("FILE"));
  const QCommandLineOption headless(
      QStringLiteral("headless"),
      QStringLiteral("Measure without a window from the start until SIGTERM, SIGINT or SIGHUP; "
                     "needs --log, --metrics, --mqtt or --alarm."));
  const QCommandLineOption metrics(
      QStringLiteral("metrics"),
      QStringLiteral("Serve the latest values for Prometheus at http://HOST:PORT/metrics, on "
                     "127.0.0.1 unless HOST is given."),
      QStringLiteral("[HOST:]PORT"));
  const QCommandLineOption alarm(
      QStringLiteral("alarm"),
      QStringLiteral("Raise an alarm by this rule, for example 'rh>60,for=10m' or 'silent>30s' "
                     "(quote it: > and < are the shell's); may be given again."),
      QStringLiteral("RULE"));
  const QCommandLineOption onAlarm(
      QStringLiteral("on-alarm"),
      QStringLiteral("Start this program, without a shell, on every alarm event; the event is in "
                     "its environment (VX_STATE, VX_ALARM, ...)."),
      QStringLiteral("PROGRAM"));
  const QCommandLineOption viewLog(
      QStringLiteral("view-log"),
      QStringLiteral("Open the session logs given as FILE arguments (their rotations found by "
                     "themselves) in the log window, and nothing else."));
  const QCommandLineOption report(
      QStringLiteral("report"),
      QStringLiteral("Write a report of the session logs given as FILE arguments to --out (PDF "
                     "or CSV), without a display, and end."));
  const QCommandLineOption from(
      QStringLiteral("from"),
      QStringLiteral("With --report: the period starts at this date (the whole day) or ISO 8601 "
                     "date-time."),
      QStringLiteral("WHEN"));
  const QCommandLineOption to(
      QStringLiteral("to"),
      QStringLiteral("With --report: the period ends with this date (its whole day included) or "
                     "at this ISO 8601 date-time."),
      QStringLiteral("WHEN"));
  const QCommandLineOption band(
      QStringLiteral("band"),
      QStringLiteral(
          "With --report or --view-log: the band a quantity should keep to, as rh=40..60, t=18..22 "
          "or dp=..12; may be given again."),
      QStringLiteral("Q=LOW..HIGH"));
  const QCommandLineOption out(
      QStringLiteral("out"),
      QStringLiteral("With --report: the file to write, report.pdf or report.csv."),
      QStringLiteral("FILE"));
  // What was measured, on the report's first page and in its CSV.
  const QCommandLineOption title(QStringLiteral("title"),
                                 QStringLiteral("With --report: the report's title."),
                                 QStringLiteral("TEXT"));
  const QCommandLineOption location(
      QStringLiteral("location"),
      QStringLiteral("With --report: where it was measured (room, case, store)."),
      QStringLiteral("TEXT"));
  const QCommandLineOption object(QStringLiteral("object"),
                                  QStringLiteral("With --report: the object watched over."),
                                  QStringLiteral("TEXT"));
  const QCommandLineOption probeId(
      QStringLiteral("probe-id"),
      QStringLiteral("With --report: the probe's serial number or name."), QStringLiteral("TEXT"));
  // The parser knows just the options added to it: one that is declared but not added would be
  // refused as unknown when typed, and isSet would answer false for it. The help text lists them
  // in the order they are added.
  parser.addOptions({helpOption, versionOption, port, simulate, outputDir, log, headless, metrics,
                     alarm, onAlarm, viewLog, report, from, to, band, out});
  parser.addOptions({title, location, object, probeId});
  // MQTT: the broker and how to reach it; never a password (it would show in ps).
  const QCommandLineOption mqtt(
      QStringLiteral("mqtt"),
      QStringLiteral("Publish the values to the MQTT broker at mqtt://[USER@]HOST[:PORT] (1883) "
                     "or mqtts://[USER@]HOST[:PORT] (8883, TLS), with Home Assistant's "
                     "discovery."),
      QStringLiteral("URL"));
  const QCommandLineOption mqttCa(QStringLiteral("mqtt-ca"),
                                  QStringLiteral("With mqtts://: check the broker against this "
                                                 "CA instead of the system's."),
                                  QStringLiteral("FILE"));
  const QCommandLineOption mqttCert(
      QStringLiteral("mqtt-cert"),
      QStringLiteral("With mqtts://: the client certificate (with --mqtt-key)."),
      QStringLiteral("FILE"));
  const QCommandLineOption mqttKey(QStringLiteral("mqtt-key"),
                                   QStringLiteral("With mqtts://: the client certificate's key."),
                                   QStringLiteral("FILE"));
  const QCommandLineOption mqttPasswordFile(
      QStringLiteral("mqtt-password-file"),
      QStringLiteral("The MQTT user's password, read from this file (or from the credential "
                     "mqtt-password, or from VELMORIXHC2_MQTT_PASSWORD)."),
      QStringLiteral("FILE"));
  const QCommandLineOption mqttId(
      QStringLiteral("mqtt-id"),
      QStringLiteral("The device's id in the topics and in Home Assistant (default: the host's "
                     "and the port's name)."),
      QStringLiteral("NAME"));
  const QCommandLineOption mqttInterval(
      QStringLiteral("mqtt-interval"),
      QStringLiteral("How often the latest values are published: 10s by default, down to 500ms "
                     "for every poll."),
      QStringLiteral("DURATION"));
  const QCommandLineOption mqttPrefix(
      QStringLiteral("mqtt-discovery-prefix"),
      QStringLiteral("Home Assistant's discovery prefix (homeassistant), or none."),
      QStringLiteral("PREFIX"));
  parser.addOptions(
      {mqtt, mqttCa, mqttCert, mqttKey, mqttPasswordFile, mqttId, mqttInterval, mqttPrefix});
  parser.addPositionalArgument(QStringLiteral("FILE"),
                               QStringLiteral("Session logs, with --view-log or --report."),
                               QStringLiteral("[FILE...]"));

  // Both texts go in with one arg call, so a %1 or %2 the user typed stays as it is; with two
  // chained calls the second could replace it.
  const auto usageError = [](const QString& text) {
    return TError{QStringLiteral("%1\n%2").arg(text, QLatin1String(kTryHelp))};
  };
  // parse, unlike process, reports a failure by its return value instead of printing and ending
  // the program. It skips the first argument as the program's name. An unknown option is refused
  // here, even beside --help.
  if (!parser.parse(arguments)) return usageError(parser.errorText());
  TCommandLine result;
  if (parser.isSet(helpOption)) {
    // Without an application object the toolkit cannot know the program's name.
    result.Answer = parser.helpText().replace(QLatin1String("<executable_name>"),
                                              QFileInfo(arguments.value(0)).fileName());
    // The other options given with --help are left unchecked and unfilled, so help also answers
    // for a combination that would be refused.
    return result;
  }
  if (parser.isSet(versionOption)) {
    // Both values are static and are readable without an application object, but the version is
    // empty unless it was set before this call.
    result.Answer = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                  QCoreApplication::applicationVersion());
    return result;
  }
  const QStringList files = parser.positionalArguments();
  if (parser.isSet(viewLog) && parser.isSet(report)) {
    return usageError(QStringLiteral("--view-log and --report exclude each other"));
  }
  // The two modes that read logs share their checks: at least one FILE, and none of the options
  // listed below that belong to measuring.
  if (parser.isSet(viewLog) || parser.isSet(report)) {
    const QString mode =
        parser.isSet(viewLog) ? QStringLiteral("--view-log") : QStringLiteral("--report");
    if (files.isEmpty()) return usageError(QStringLiteral("%1 needs a FILE").arg(mode));
    for (const QCommandLineOption& measuring :
         {port, simulate, log, headless, metrics, alarm, mqtt}) {
      if (parser.isSet(measuring)) {
        // For example, --report a.log --simulate gives "--simulate measures, --report reads a log:
        // give one of them". The first name of an option is its long one here, as these have no
        // other.
        return usageError(QStringLiteral("--%1 measures, %2 reads a log: give one of them")
                              .arg(measuring.names().constFirst(), mode));
      }
    }
    if (parser.isSet(viewLog)) {
      result.ViewLog = files;
      // values keeps a repeated --band as separate words in the order given; one bad word refuses
      // the whole command line.
      for (const QString& word : parser.values(band)) {
        // Before the :: the name report can mean only the namespace, so the option variable of the
        // same name does not get in the way.
        const std::optional<report::TBand> shaded = report::ParseBand(word);
        if (!shaded) return usageError(QStringLiteral("--band: '%1' is no band").arg(word));
        result.ViewBands.push_back(*shaded);
      }
      return result;
    }
    // The period, the bands and the output are the report's own words: it reads them.
    auto report = report::ParseReportOptions(arguments);
    // This error already comes from the report's own reader and is passed on without an option
    // name in front.
    if (!report) return usageError(report.Error());
    result.Report = std::move(report).Value();
    return result;
  }
  // A measuring run takes no plain arguments. Without this check a FILE given with the mode option
  // forgotten would be ignored and measuring would start instead.
  if (!files.isEmpty()) {
    return usageError(QStringLiteral("unexpected argument '%1'").arg(files.first()));
  }
  // The modes that accept these words have returned by now, so finding one means that its mode was
  // not given. This includes --band, which --view-log takes too.
  for (const QCommandLineOption& reportOnly :
       {from, to, band, out, title, location, object, probeId}) {
    if (parser.isSet(reportOnly)) {
      return usageError(
          QStringLiteral("--%1 goes with --report").arg(reportOnly.names().constFirst()));
    }
  }

  // No option declares a default, so value gives an empty string for one that was not given. Where
  // empty and not given must be told apart, the checks below ask isSet.
  result.Simulate = parser.isSet(simulate);
  result.Port = parser.value(port);
  result.OutputDir = parser.value(outputDir);
  result.LogFile = parser.value(log);
  result.Headless = parser.isSet(headless);
  if (result.Simulate && parser.isSet(port)) {
    return usageError(QStringLiteral("--port and --simulate exclude each other"));
  }
  // Unattended, a device that is not there yet is polled like an unplugged adapter.
  const bool mayAppearLater = result.Headless && !QFileInfo::exists(result.Port);
  // With a window, the device must pass the check now. With --headless a path that does not exist
  // yet is let through, but one that exists is checked all the same: a path to something unusable
  // is refused in both cases.
  if (parser.isSet(port) && !mayAppearLater) {
    if (const TResult<void> usable = CheckSerialPortPath(result.Port); !usable) {
      return usageError(QStringLiteral("--port: %1").arg(usable.Error()));
    }
  }
  if (parser.isSet(outputDir)) {
    if (const TResult<void> usable = CheckOutputDir(result.OutputDir); !usable) {
      return usageError(QStringLiteral("--output-dir %1").arg(usable.Error()));
    }
  }
  // --log= counts as set but has an empty value, which later would look the same as no --log. A
  // single - is not empty and passes.
  if (parser.isSet(log) && result.LogFile.isEmpty()) {
    return usageError(QStringLiteral("--log needs a file name"));
  }
  // Metrics stays without a value unless the option was given; the --headless check below relies
  // on that.
  if (parser.isSet(metrics)) {
    auto address = ParseListenAddress(parser.value(metrics).toStdString());
    if (!address) return usageError(QStringLiteral("--metrics: %1").arg(address.Error()));
    result.Metrics = std::move(address).Value();
  }
  // The rules are parsed here only to refuse a bad one early: the result is dropped, and Alarms
  // keeps the words as typed. The check also runs on an empty list, when no --alarm was given.
  result.Alarms = parser.values(alarm);
  if (const auto rules = ParseAlarmRules(result.Alarms); !rules) {
    return usageError(QStringLiteral("--alarm: %1").arg(rules.Error()));
  }
  if (parser.isSet(mqtt)) {
    // The companions are handed over as typed, an absent one as an empty string;
    // ResolveMqttSettings turns them into settings or an error.
    TMqttOptions mqttOptions;
    mqttOptions.Url = parser.value(mqtt);
    mqttOptions.CaFile = parser.value(mqttCa);
    mqttOptions.CertFile = parser.value(mqttCert);
    mqttOptions.KeyFile = parser.value(mqttKey);
    mqttOptions.PasswordFile = parser.value(mqttPasswordFile);
    mqttOptions.Id = parser.value(mqttId);
    mqttOptions.Interval = parser.value(mqttInterval);
    mqttOptions.DiscoveryPrefix = parser.value(mqttPrefix);
    // With neither --simulate nor --port this name is empty, since the adapter is not looked for
    // here.
    const QString portName = result.Simulate ? QStringLiteral("simulated") : result.Port;
    auto settings = ResolveMqttSettings(mqttOptions, CurrentMqttContext(portName));
    if (!settings) return usageError(settings.Error());
    result.Mqtt = std::move(settings).Value();
  } else {
    // Without a broker these would have no effect, so they are refused rather than dropped:
    // --mqtt-id x alone gives "--mqtt-id goes with --mqtt".
    for (const QCommandLineOption& companion :
         {mqttCa, mqttCert, mqttKey, mqttPasswordFile, mqttId, mqttInterval, mqttPrefix}) {
      if (parser.isSet(companion)) {
        return usageError(
            QStringLiteral("--%1 goes with --mqtt").arg(companion.names().constFirst()));
      }
    }
  }
  result.OnAlarm = parser.value(onAlarm);
  // Tells --on-alarm= with nothing behind it, which is refused, from the option not being given,
  // which leaves OnAlarm empty.
  if (parser.isSet(onAlarm) && result.OnAlarm.isEmpty()) {
    return usageError(QStringLiteral("--on-alarm needs a program"));
  }
  // Comes last because it looks at Metrics, Alarms and Mqtt after they are filled. Neither
  // --output-dir nor --on-alarm counts as an output: --headless --output-dir d is refused,
  // --headless --metrics 9000 is not.
  if (result.Headless && !parser.isSet(log) && !result.Metrics && result.Alarms.isEmpty() &&
      !result.Mqtt) {
    return usageError(
        QStringLiteral("--headless needs --log FILE (--log - for standard output), --metrics, "
                       "--mqtt or --alarm, or nothing would be kept of the measurement"));
  }
  return result;
}

// Keeps argv[0] as the first entry, which the parser skips and the help text uses for the
// program's name. The bytes are decoded as local 8-bit text, so names outside ASCII arrive
// readable.
QStringList ArgumentsOf(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

}  // namespace vx
