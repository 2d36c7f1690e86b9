#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include "app/OptionChecks.h"

namespace vx {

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
                     "needs --log or --metrics."));
  const QCommandLineOption metrics(
      QStringLiteral("metrics"),
      QStringLiteral("Serve the latest values for Prometheus at http://HOST:PORT/metrics, on "
                     "127.0.0.1 unless HOST is given."),
      QStringLiteral("[HOST:]PORT"));
  parser.addOptions({helpOption, versionOption, port, simulate, outputDir, log, headless, metrics});

  const auto usageError = [](const QString& text) {
    return TError{QStringLiteral("%1\n%2").arg(text, QLatin1String(kTryHelp))};
  };
  if (!parser.parse(arguments)) return usageError(parser.errorText());
  TCommandLine result;
  if (parser.isSet(helpOption)) {
    // Without an application object the toolkit cannot know the program's name.
    result.Answer = parser.helpText().replace(QLatin1String("<executable_name>"),
                                              QFileInfo(arguments.value(0)).fileName());
    return result;
  }
  if (parser.isSet(versionOption)) {
    result.Answer = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                  QCoreApplication::applicationVersion());
    return result;
  }
  if (!parser.positionalArguments().isEmpty()) {
    return usageError(
        QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
  }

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
  if (parser.isSet(log) && result.LogFile.isEmpty()) {
    return usageError(QStringLiteral("--log needs a file name"));
  }
  if (parser.isSet(metrics)) {
    auto address = ParseListenAddress(parser.value(metrics).toStdString());
    if (const auto* problem = std::get_if<std::string>(&address)) {
      return usageError(QStringLiteral("--metrics: %1").arg(QString::fromStdString(*problem)));
    }
    result.Metrics = std::get<TListenAddress>(std::move(address));
  }
  if (result.Headless && !parser.isSet(log) && !result.Metrics) {
    return usageError(
        QStringLiteral("--headless needs --log FILE (--log - for standard output) or --metrics, "
                       "or nothing would be kept of the measurement"));
  }
  return result;
}

QStringList ArgumentsOf(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

}  // namespace vx
