#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include "app/OptionChecks.h"

namespace vx {

std::variant<TCommandLine, TCommandLineExit> ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Measures humidity, temperature and dew point with one HC2 probe on an FTDI "
                     "USB-serial adapter, twice a second."));
  const QCommandLineOption helpOption = parser.addHelpOption();
  const QCommandLineOption versionOption = parser.addVersionOption();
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
      QStringLiteral("Append every sample of a measurement to this file as it is taken."),
      QStringLiteral("FILE"));
  const QCommandLineOption headless(
      QStringLiteral("headless"),
      QStringLiteral("Measure without a window from the start, until SIGTERM, SIGINT or SIGHUP. "
                     "Needs --log or --metrics; --log - writes to standard output."));
  const QCommandLineOption metrics(
      QStringLiteral("metrics"),
      QStringLiteral("Serve the latest values for Prometheus at http://HOST:PORT/metrics; HOST "
                     "is 127.0.0.1 unless given ([::1] for IPv6), PORT 0 picks a free port."),
      QStringLiteral("[HOST:]PORT"));
  parser.addOptions({port, simulate, outputDir, log, headless, metrics});

  const auto usageError = [&](const QString& text) {
    return TCommandLineExit{2, QStringLiteral("velmorixhc2: %1\n%2")
                                   .arg(text, QStringLiteral("Try --help for the options."))};
  };
  if (!parser.parse(arguments)) return usageError(parser.errorText());
  if (parser.isSet(helpOption)) return TCommandLineExit{0, parser.helpText()};
  if (parser.isSet(versionOption)) {
    return TCommandLineExit{0,
                            QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                          QCoreApplication::applicationVersion())};
  }
  if (!parser.positionalArguments().isEmpty()) {
    return usageError(
        QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
  }

  TCommandLine result;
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
    if (const QString problem = SerialPortPathProblem(result.Port); !problem.isEmpty()) {
      return usageError(QStringLiteral("--port: %1").arg(problem));
    }
  }
  if (parser.isSet(outputDir)) {
    if (const std::optional<QString> error = CheckOutputDir(result.OutputDir)) {
      return usageError(QStringLiteral("--output-dir %1").arg(*error));
    }
  }
  if (parser.isSet(log) && result.LogFile.isEmpty()) {
    return usageError(QStringLiteral("--log needs a file name"));
  }
  if (parser.isSet(metrics)) {
    auto address = ParseListenAddress(parser.value(metrics).toStdString());
    if (!address) return usageError(QStringLiteral("--metrics: %1").arg(address.Error()));
    result.Metrics = std::move(address).Value();
  }
  if (result.Headless && !parser.isSet(log) && !result.Metrics) {
    return usageError(
        QStringLiteral("--headless needs --log FILE (--log - for standard output) or --metrics, "
                       "or nothing would be kept of the measurement"));
  }
  return result;
}

bool AsksForHeadless(const QStringList& arguments) {
  static const QStringList withValue = {QStringLiteral("--port"), QStringLiteral("--output-dir"),
                                        QStringLiteral("--log"), QStringLiteral("--metrics")};
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QLatin1String("--")) break;
    if (argument == QLatin1String("--headless")) return true;
    if (withValue.contains(argument)) ++i;
  }
  return false;
}

}  // namespace vx
