#pragma once
// The command line: without options the program measures on the first FTDI adapter and
// saves beside its executable. Parsed once, before any toolkit object exists, so that it
// answers on a terminal without a display.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "metrics/ListenAddress.h"
#include "mqtt/MqttSettings.h"
#include "platform/base/Result.h"
#include "report/ReportOptions.h"

namespace vx {

struct TCommandLine {
  // --help or --version: the text for standard output; nothing else is done.
  QString Answer;

  QString Port;  // --port PATH: this serial device is device 0
  bool Simulate = false;
  QString OutputDir;  // --output-dir DIR
  QString LogFile;    // --log FILE

  // --headless: no window, measuring from the start
  bool Headless = false;
  // --metrics [HOST:]PORT
  std::optional<TListenAddress> Metrics;

  // --mqtt URL and its companions, read and checked (the password read from where it is kept)
  std::optional<TMqttSettings> Mqtt;

  // --alarm RULE, each read and checked here; --on-alarm PROGRAM
  QStringList Alarms;
  QString OnAlarm;

  // --view-log FILE...: the log window alone, on these files, with the bands (--band) shaded
  QStringList ViewLog;
  std::vector<report::TBand> ViewBands;

  // --report FILE... with its period, bands and output, read and checked
  std::optional<report::TReportOptions> Report;
};

// What a refused command line adds to its error, on a line of its own.
inline constexpr const char* kTryHelp = "Try --help for the options.";

// Parses and checks the arguments (the program name first); checks that need the file system
// (the port exists, the output folder is a folder) are made here, before any window opens. The
// error names the option and the reason; the caller ends with status 2.
TResult<TCommandLine> ParseCommandLine(const QStringList& arguments);

// The program's arguments as the toolkit would read them.
QStringList ArgumentsOf(int argc, char** argv);

}  // namespace vx
