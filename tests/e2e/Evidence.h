// What the program leaves outside itself, read back: the replies on the line, the CSV files
// and the session log, and which reply each of their lines came from.

#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "probe/sim/SimulatedProbe.h"
#include "tests/e2e/E2eTiming.h"

namespace vx::e2e {

// "%.1f" as the program writes it: rounded at the first decimal from the value's first 18
// significant digits, a 5 rounding away from zero; a value that rounds to zero has no sign.
std::string OneDecimal(double value);

// Humidity, temperature and dew point of a reply whose value fields came whole: it begins with
// "{" and ";" closes field 10 within the first 256 bytes, all the program takes of a line.
std::optional<std::array<double, 3>> ValuesOf(std::string_view bytes);

struct TValueReply {
  std::array<double, 3> values;
  Clock::time_point firstByte;
  qint64 endWallMs;  // the last byte, on the wall clock the program stamps slots with
};

// The wall-clock time of a steady-clock instant, in milliseconds since the epoch.
qint64 WallMs(Clock::time_point t);

std::vector<TValueReply> ValueReplies(const TSimulatedProbe& probe);

struct TCsvLine {
  std::string text;
  std::string stamp;  // "yyyy/mm/dd,hh:mm:ss"
  qint64 wallMs;      // the start of that second
  std::array<std::string, 3> values;
};

// The CSV file's lines; a malformed file is reported and yields what could be read.
std::vector<TCsvLine> ReadCsv(const QString& path);

// A German CSV line: "dd.mm.yyyy"-style separators, values with a decimal comma and quoted.
std::vector<TCsvLine> ReadGermanCsv(const QString& path);

struct TLogLine {
  std::string text;
  std::string time;
  qint64 wallMs;
  std::array<std::optional<double>, 3> values;
};

// The session log's lines after the header, each checked to be whole.
std::vector<TLogLine> ReadLog(const QString& path);

// "%.1f" of the reply's values, as the CSV shows them.
std::vector<size_t> MatchCsvToReplies(const std::vector<TCsvLine>& lines,
                                      const std::vector<TValueReply>& replies);

// The log lines with values: the values as stored, to the last bit of their shortest text.
std::vector<size_t> MatchLogToReplies(const std::vector<TLogLine>& lines,
                                      const std::vector<TValueReply>& replies,
                                      std::vector<qint64>* latencies = nullptr);

// Lines in time order at the CSV's one-second resolution. A slot is stamped when its reply is
// decoded, anywhere within its tick, so a second may hold up to three slots; the log's
// milliseconds tell them apart.
void ExpectCsvInTimeOrder(const std::vector<TCsvLine>& lines);

void ExpectLogInTimeOrder(const std::vector<TLogLine>& lines);

void ExpectOnlyReadDataCommands(const std::vector<TSimCommand>& commands);

}  // namespace vx::e2e
