#pragma once
// The command line: without options the program measures on the first FTDI adapter and
// saves beside its executable.

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

#include "metrics/ListenAddress.h"

namespace vx {

struct TCommandLine {
  QString Port;  // --port PATH: this serial device is device 0
  bool Simulate = false;
  QString OutputDir;  // --output-dir DIR
  QString LogFile;    // --log FILE

  // --headless: no window, measuring from the start
  bool Headless = false;
  // --metrics [HOST:]PORT
  std::optional<TListenAddress> Metrics;
};

struct TCommandLineExit {
  int Status;      // 0 after --help or --version, 2 for a usage error
  QString Output;  // for stdout when Status is 0, for stderr otherwise
};

// Parses and checks the arguments (the program name first); checks that need the file system
// (the port exists, the output folder is a folder) are made here, before any window opens.
std::variant<TCommandLine, TCommandLineExit> ParseCommandLine(const QStringList& arguments);

// Whether the arguments ask for --headless, read before the application object exists (it
// needs to know its platform); the values of the options are skipped as the parser skips them.
bool AsksForHeadless(const QStringList& arguments);

}  // namespace vx
