// The real program on a private X server against the simulated probe: driven by real input
// events, closed as a window manager closes it, and judged only by what it leaves outside
// itself: the bytes on the line, the files, the pixels on the screen and the way it ends.

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "probe/sim/SimulatedProbe.h"
#include "probe/sim/UniqueFd.h"
#include "render/Draw7SegStringUnit.h"
#include "render/ValuePanel.h"
#include "tools/x11client/X11Client.h"

extern char** environ;

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

const char* const kProgram = VX_E2E_PROGRAM;

#ifdef VX_E2E_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Waiting for the program to start, draw or save: a sanitized build is several times slower.
constexpr int kSlow = kSanitized ? 4 : 1;

// Closing while a poll holds the probe: the shutdown waits its full 100 x 10 ms, then the process
// tears down. The sanitizers' exit work (the leak check above all) adds to the teardown. These
// bounds only catch a hang, with room for a loaded 2-core machine; how fast a close is belongs
// to the benchmarks (the figures printed here are for reading, not for judging).
constexpr milliseconds kBusyCloseBound = kSanitized ? 6000ms : 3000ms;
// Closing with no poll running: no wait at all, only the teardown.
constexpr milliseconds kIdleCloseBound = kSanitized ? 5000ms : 2000ms;
// The toolkit now and then drops a WM_DELETE_WINDOW (3 of 60 closes of a bare window under Xvfb):
// a window still mapped this long after the close is sent it again, at most kCloseResends times.
constexpr milliseconds kCloseResendAfter = 500ms * (kSanitized ? 4 : 1);
constexpr int kCloseResends = 2;

constexpr std::string_view kReadDataCommand = "{ 99RDD}\r";

// The window's client area, as laid out by the program.
const QPoint kStartStop(8 + 75 / 2, 8 + 52 / 2);
const QPoint kSaveImage(89 + 75 / 2, 8 + 25 / 2);
const QPoint kSaveCsv(168 + 75 / 2, 8 + 25 / 2);
// Inside the clock box's frame.
const QRect kClockText(528 + 4, 8 + 4, 337 - 8, 53 - 8);
const QSize kPanelSize(409, 137);

struct TPanel {
  const char* name;
  QPoint origin;
  QRgb colour;
};
const std::array<TPanel, 3> kPanels = {{
    {"humidity", {8, 66}, kHumidityPanelColor},
    {"temperature", {8, 209}, kTemperaturePanelColor},
    {"dew point", {8, 353}, kDewPointPanelColor},
}};

template <typename Predicate>
bool WaitUntil(Predicate done, milliseconds timeout, milliseconds step = 20ms) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
}

long long Ms(Clock::duration d) {
  return std::chrono::duration_cast<milliseconds>(d).count();
}

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// A child process, killed and reaped when it goes out of scope still running.
class TChild {
 public:
  // fdAsThree: handed to the child as its descriptor 3. quiet: output to /dev/null.
  TChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
         int fdAsThree = -1, bool quiet = false) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fdAsThree >= 0) posix_spawn_file_actions_adddup2(&actions, fdAsThree, 3);
    if (quiet) {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TChild() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // The wait status once the child has ended; nullopt while it still runs after timeout.
  std::optional<int> Wait(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!status_ && pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      if (Clock::now() >= deadline) break;
      std::this_thread::sleep_for(1ms);
    }
    return status_;
  }
  bool Running() { return Started() && !Wait(0ms); }
  void Signal(int signal) {
    if (Running()) ::kill(pid_, signal);
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  return env;
}

// The environment for the program and xdotool: this test's, on the private display, with one
// decimal point and "/" and ":" as separators whatever the machine's locale.
std::vector<std::string> ChildEnvironment(const std::string& display,
                                          const std::string& runtimeDir) {
  static constexpr std::array<std::string_view, 8> kReplaced = {
      "DISPLAY",  "QT_QPA_PLATFORM", "LC_ALL",     "LANG",
      "LANGUAGE", "XDG_RUNTIME_DIR", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"};
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(kReplaced.begin(), kReplaced.end(), name) == kReplaced.end()) {
      env.emplace_back(text);
    }
  }
  env.push_back("DISPLAY=" + display);
  env.push_back("QT_QPA_PLATFORM=xcb");
  env.push_back("LC_ALL=C.UTF-8");
  env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
  // The private server has no session bus. Without this, libdbus (reached through Qt's
  // platform integration) tries to autolaunch one and leaks its read buffer, which the leak
  // check of a sanitized build would blame on the program.
  env.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
  return env;
}

// A private X server on a display number it picks itself (-displayfd), so that parallel runs
// never meet.
class TXServer {
 public:
  TXServer() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    TUniqueFd readEnd(fds[0]);
    TUniqueFd writeEnd(fds[1]);
    server_ = std::make_unique<TChild>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp", "-noreset"},
        OwnEnvironment(), writeEnd.get(), true);
    writeEnd.reset();
    // The number arrives once the server accepts clients.
    std::string number;
    const auto deadline = Clock::now() + 10s;
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd p{readEnd.get(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[16];
      const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<size_t>(n));
    }
    if (number.find('\n') != std::string::npos) {
      display_ = ":" + number.substr(0, number.find('\n'));
    }
  }
  ~TXServer() {
    if (!server_) return;
    server_->Signal(SIGTERM);
    server_->Wait(5s);
  }
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;

  const std::string& Display() const { return display_; }

 private:
  std::unique_ptr<TChild> server_;
  std::string display_;  // empty when the server did not come up
};

// "%.1f" as the program writes it: rounded at the first decimal from the value's first 18
// significant digits, a 5 rounding away from zero; a value that rounds to zero has no sign.
std::string OneDecimal(double value) {
  std::array<char, 64> buffer{};
  const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                  std::chars_format::scientific, 17)
                        .ptr;
  const std::string_view text(buffer.data(), static_cast<size_t>(end - buffer.data()));
  const std::string digits = std::string(text.substr(0, 1)) + std::string(text.substr(2, 17));
  int exponent = 0;
  const std::string_view exponentText = text.substr(text.find('e') + 1);
  std::from_chars(exponentText.data() + (exponentText[0] == '+' ? 1 : 0),
                  exponentText.data() + exponentText.size(), exponent);
  // Digits up to and including the first decimal, then the one that decides the rounding.
  const int keep = exponent + 2;
  long long tenths = 0;
  for (int i = 0; i < keep; ++i) tenths = tenths * 10 + (i < 18 ? digits[size_t(i)] - '0' : 0);
  const int next = keep >= 0 && keep < 18 ? digits[size_t(keep)] - '0' : 0;
  if (next >= 5) ++tenths;
  std::string out = value < 0 && tenths != 0 ? "-" : "";
  return out + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<double> Number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Humidity, temperature and dew point of a reply whose value fields came whole: it begins with
// "{" and ";" closes field 10 within the first 256 bytes, all the program takes of a line.
std::optional<std::array<double, 3>> ValuesOf(std::string_view bytes) {
  if (bytes.empty() || bytes[0] != '{') return std::nullopt;
  const std::string_view line = bytes.substr(0, std::min<size_t>(bytes.find('\r'), 256));
  const std::vector<std::string_view> fields = Split(line, ';');
  if (fields.size() < 12) return std::nullopt;
  const auto rh = Number(fields[1]);
  const auto temp = Number(fields[5]);
  const auto dp = Number(fields[10]);
  if (!rh || !temp || !dp) return std::nullopt;
  return std::array<double, 3>{*rh, *temp, *dp};
}

struct TValueReply {
  std::array<double, 3> values;
  Clock::time_point firstByte;
  qint64 endWallMs;  // the last byte, on the wall clock the program stamps slots with
};

// The wall-clock time of a steady-clock instant, in milliseconds since the epoch.
qint64 WallMs(Clock::time_point t) {
  static const auto offset =
      std::chrono::system_clock::now().time_since_epoch() - Clock::now().time_since_epoch();
  return std::chrono::duration_cast<milliseconds>(t.time_since_epoch() + offset).count();
}

std::vector<TValueReply> ValueReplies(const TSimulatedProbe& probe) {
  std::vector<TValueReply> out;
  for (const TSimReply& reply : probe.Replies()) {
    if (const auto values = ValuesOf(reply.bytes)) {
      out.push_back({*values, reply.firstByte, WallMs(reply.lastByte)});
    }
  }
  return out;
}

struct TCsvLine {
  std::string text;
  std::string stamp;  // "yyyy/mm/dd,hh:mm:ss"
  qint64 wallMs;      // the start of that second
  std::array<std::string, 3> values;
};

// The CSV file's lines; a malformed file is reported and yields what could be read.
std::vector<TCsvLine> ReadCsv(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(bytes.endsWith("\r\n")) << "every line ends in CR LF";
  static const QRegularExpression kLine(
      QStringLiteral(R"(^(\d{4}/\d\d/\d\d,\d\d:\d\d:\d\d),(-?\d+\.\d),(-?\d+\.\d),(-?\d+\.\d)$)"));
  std::vector<TCsvLine> lines;
  QList<QByteArray> rows = bytes.split('\n');
  rows.removeLast();  // after the final LF
  for (const QByteArray& row : rows) {
    EXPECT_TRUE(row.endsWith('\r')) << "line without CR: " << row.toStdString();
    const QString text = QString::fromLatin1(row.chopped(row.endsWith('\r') ? 1 : 0));
    const QRegularExpressionMatch m = kLine.match(text);
    EXPECT_TRUE(m.hasMatch()) << "malformed CSV line: " << text.toStdString();
    if (!m.hasMatch()) continue;
    const QDateTime stamp =
        QDateTime::fromString(m.captured(1), QStringLiteral("yyyy/MM/dd,HH:mm:ss"));
    EXPECT_TRUE(stamp.isValid()) << text.toStdString();
    lines.push_back(
        {text.toStdString(),
         m.captured(1).toStdString(),
         stamp.toMSecsSinceEpoch(),
         {m.captured(2).toStdString(), m.captured(3).toStdString(), m.captured(4).toStdString()}});
  }
  return lines;
}

struct TLogLine {
  std::string text;
  std::string time;
  qint64 wallMs;
  std::array<std::optional<double>, 3> values;
};

// The session log's lines after the header, each checked to be whole.
std::vector<TLogLine> ReadLog(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(bytes.endsWith('\n')) << "the log ends inside a line";
  QList<QByteArray> rows = bytes.split('\n');
  rows.removeLast();
  EXPECT_EQ(rows.value(0), QByteArray("time,rh_percent,temperature_c,dewpoint_c"));
  std::vector<TLogLine> lines;
  for (qsizetype i = 1; i < rows.size(); ++i) {
    const std::string row = rows[i].toStdString();
    const std::vector<std::string_view> fields = Split(row, ',');
    EXPECT_EQ(fields.size(), 4u) << "log line: " << row;
    if (fields.size() != 4) continue;
    const QDateTime time =
        QDateTime::fromString(QString::fromStdString(std::string(fields[0])), Qt::ISODateWithMs);
    EXPECT_TRUE(time.isValid()) << "log time: " << row;
    TLogLine line{row, std::string(fields[0]), time.toMSecsSinceEpoch(), {}};
    for (size_t k = 0; k < 3; ++k) {
      if (fields[k + 1].empty()) continue;
      line.values[k] = Number(fields[k + 1]);
      EXPECT_TRUE(line.values[k].has_value()) << "log value: " << row;
    }
    lines.push_back(line);
  }
  return lines;
}

// A slot is stamped when its reply is decoded, in the hand-over right after the reply's last
// byte; the sanitizers slow the hand-over and the drawing inside it.
constexpr qint64 kDecodeLatencyMs = kSanitized ? 1000 : 400;
// The two clocks are read a moment apart.
constexpr qint64 kClockSkewMs = 50;

// The reply each record came from: the same values, stamped within the decode latency after
// the reply's last byte, and later than the reply of the record before. Records without values
// are skipped; a record with values that no reply explains is reported.
template <typename Record, typename SameValues, typename Stamped>
std::vector<size_t> MatchToReplies(const std::vector<Record>& records,
                                   const std::vector<TValueReply>& replies, SameValues same,
                                   Stamped stampedAfter, const char* what) {
  std::vector<size_t> matched;
  size_t next = 0;
  for (const Record& record : records) {
    size_t j = next;
    while (j < replies.size() && !(same(record, replies[j]) && stampedAfter(record, replies[j]))) {
      ++j;
    }
    if (j == replies.size()) {
      ADD_FAILURE() << what << " line \"" << record.text
                    << "\" holds values that no well-formed reply sent just before explains";
      continue;
    }
    matched.push_back(j);
    next = j + 1;
  }
  return matched;
}

// "%.1f" of the reply's values, as the CSV shows them.
std::vector<size_t> MatchCsvToReplies(const std::vector<TCsvLine>& lines,
                                      const std::vector<TValueReply>& replies) {
  return MatchToReplies(
      lines, replies,
      [](const TCsvLine& line, const TValueReply& reply) {
        for (size_t k = 0; k < 3; ++k) {
          if (OneDecimal(reply.values[k]) != line.values[k]) return false;
        }
        return true;
      },
      // Whole seconds: decoded within the second the line shows.
      [](const TCsvLine& line, const TValueReply& reply) {
        return reply.endWallMs >= line.wallMs - kDecodeLatencyMs - kClockSkewMs &&
               reply.endWallMs < line.wallMs + 1000 + kClockSkewMs;
      },
      "CSV");
}

struct TLogRecord {
  std::string text;
  qint64 wallMs;
  std::array<double, 3> values;
};

// The log lines with values: the values as stored, to the last bit of their shortest text.
std::vector<size_t> MatchLogToReplies(const std::vector<TLogLine>& lines,
                                      const std::vector<TValueReply>& replies,
                                      std::vector<qint64>* latencies = nullptr) {
  std::vector<TLogRecord> records;
  for (const TLogLine& line : lines) {
    if (line.values[0] || line.values[1] || line.values[2]) {
      EXPECT_TRUE(line.values[0] && line.values[1] && line.values[2])
          << "log line " << line.time << " holds only some of a reply's values";
      records.push_back({line.time,
                         line.wallMs,
                         {line.values[0].value_or(-1), line.values[1].value_or(-1),
                          line.values[2].value_or(-1)}});
    }
  }
  const std::vector<size_t> matched = MatchToReplies(
      records, replies,
      [](const TLogRecord& record, const TValueReply& reply) {
        for (size_t k = 0; k < 3; ++k) {
          if (std::fabs(record.values[k] - reply.values[k]) > 1e-9) return false;
        }
        return true;
      },
      [](const TLogRecord& record, const TValueReply& reply) {
        return record.wallMs >= reply.endWallMs - kClockSkewMs &&
               record.wallMs <= reply.endWallMs + kDecodeLatencyMs;
      },
      "log");
  if (latencies != nullptr && matched.size() == records.size()) {
    for (size_t i = 0; i < records.size(); ++i) {
      latencies->push_back(records[i].wallMs - replies[matched[i]].endWallMs);
    }
  }
  return matched;
}

// Lines in time order at the CSV's one-second resolution. A slot is stamped when its reply is
// decoded, anywhere within its tick, so a second may hold up to three slots; the log's
// milliseconds tell them apart.
void ExpectCsvInTimeOrder(const std::vector<TCsvLine>& lines) {
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_LE(lines[i - 1].stamp, lines[i].stamp) << "CSV line " << i << " goes back in time";
  }
}

void ExpectLogInTimeOrder(const std::vector<TLogLine>& lines) {
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_LT(lines[i - 1].time, lines[i].time) << "log line " << i << " is not later";
  }
}

void ExpectOnlyReadDataCommands(const std::vector<TSimCommand>& commands) {
  for (const TSimCommand& command : commands) {
    EXPECT_EQ(command.bytes, kReadDataCommand);
  }
}

// Where a read-out must show ink: an interior point of every segment of every cell (the mean of
// its corners; the hexagons are convex), lit or dark by the character's pattern, and the centre
// of every place where a point could follow a cell.
struct TInkProbe {
  QPoint at;
  bool lit;
  std::string what;
};

std::vector<TInkProbe> ReadoutInk(const QString& text) {
  std::vector<TInkProbe> probes;
  std::vector<bool> pointAfter;
  int cell = -1;
  for (const QChar ch : text) {
    if (ch == u'.') {
      if (cell >= 0) pointAfter[size_t(cell)] = true;
      continue;
    }
    ++cell;
    pointAfter.push_back(false);
    const QString pattern = CharTo7Seg(QStringView(&ch, 1));
    const QPoint corner = CellCorner(kPanelScaleX, kPanelScaleY, cell, kPanelLeft, kPanelTop);
    for (int row = 0; row < 7; ++row) {
      QPoint sum;
      for (const QPoint& p : SegPolygon(row, kPanelScaleX, kPanelScaleY, corner)) sum += p;
      probes.push_back(
          {sum / 6, pattern.size() == 7 && pattern[row] == u'1',
           "segment " + std::string(1, char('a' + row)) + " of cell " + std::to_string(cell)});
    }
  }
  for (int c = 0; c <= cell; ++c) {
    const TPointBox box =
        PointBox(kPanelScaleX, kPanelScaleY,
                 CellCorner(kPanelScaleX, kPanelScaleY, c, kPanelLeft, kPanelTop));
    probes.push_back({QPoint((box.X1 + box.X2) / 2, (box.Y1 + box.Y2) / 2), pointAfter[size_t(c)],
                      "point after cell " + std::to_string(c)});
  }
  return probes;
}

// Every probe inside the panel that does not hold its colour (the panel's when lit, black when
// dark), one description each.
std::vector<std::string> ReadoutMismatches(const QImage& panel, const QString& text, QRgb colour) {
  if (panel.isNull()) return {"no picture of the panel"};
  std::vector<std::string> mismatches;
  for (const TInkProbe& probe : ReadoutInk(text)) {
    if (!panel.rect().contains(probe.at)) continue;  // beyond the panel's edge: clipped
    const QRgb want = probe.lit ? colour : qRgb(0, 0, 0);
    const QRgb got = panel.pixel(probe.at);
    if ((got & 0xffffff) != (want & 0xffffff)) {
      mismatches.push_back(probe.what + " at (" + std::to_string(probe.at.x()) + "," +
                           std::to_string(probe.at.y()) +
                           "): " + QString::number(got & 0xffffff, 16).toStdString());
    }
  }
  return mismatches;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

bool NearColour(QRgb pixel, QRgb colour, int tolerance) {
  return std::abs(qRed(pixel) - qRed(colour)) <= tolerance &&
         std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
         std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance;
}

// yymmddhhmmss of the local clock, as the file names carry it.
QString NameStamp() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyMMddHHmmss"));
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_.emplace(probeOptions_);
    ASSERT_TRUE(output_.isValid() && work_.isValid());
    ASSERT_FALSE(server_.Display().empty()) << "Xvfb did not start";
    x11_ = TX11Client::Connect(server_.Display());
    ASSERT_TRUE(x11_) << "cannot open display " << server_.Display();
    // QTemporaryDir is private to its owner, as a runtime folder must be.
    env_ = ChildEnvironment(server_.Display(), work_.path().toStdString());
  }

  void TearDown() override {
    if (program_ && program_->Running()) {
      ADD_FAILURE() << "the program was still running at the end of the test";
    }
    program_.reset();
    if (HasFailure()) PrintEvidence();
  }

  // What a failure is judged on: the line as the probe saw it, the CSV files and the log.
  void PrintEvidence() {
    std::cout << "--- the line (ms from the probe's start; value replies only)\n";
    for (const TSimCommand& c : probe_->Commands()) {
      std::cout << "command " << Ms(c.arrived - probe_->Started()) << "\n";
    }
    for (const TSimReply& r : probe_->Replies()) {
      const auto values = ValuesOf(r.bytes);
      std::cout << "reply " << Ms(r.firstByte - probe_->Started()) << ".."
                << Ms(r.lastByte - probe_->Started()) << " " << r.bytes.size() << " bytes";
      if (values) std::cout << " " << (*values)[0] << "," << (*values)[1] << "," << (*values)[2];
      std::cout << " wall " << WallMs(r.lastByte) % 100000 << "\n";
    }
    QStringList files = QDir(output_.path()).entryList({QStringLiteral("*.csv")}, QDir::Files);
    files.append(LogPath());
    for (const QString& name : files) {
      QFile file(QDir(output_.path()).filePath(name));
      if (!file.open(QIODevice::ReadOnly)) continue;
      std::cout << "--- " << name.toStdString() << "\n" << file.readAll().toStdString();
    }
  }

  // Beside, not inside, the output folder, which holds only what the save buttons write.
  QString LogPath() const { return work_.filePath(QStringLiteral("session.csv")); }

  // Starts the program on the probe and waits for its window to show the start-up read-outs.
  void StartProgram() {
    program_ = std::make_unique<TChild>(
        std::vector<std::string>{kProgram, "--port", probe_->Path(), "--output-dir",
                                 output_.path().toStdString(), "--log", LogPath().toStdString()},
        env_);
    ASSERT_TRUE(program_->Started()) << "cannot start " << kProgram;
    std::optional<TWindowId> window;
    ASSERT_TRUE(WaitUntil(
        [&] {
          window = x11_->FindClientWindow(program_->Pid());
          return window.has_value() || !program_->Running();
        },
        10s * kSlow, 50ms));
    ASSERT_TRUE(window) << "no window; the program ended with "
                        << DescribeStatus(program_->Wait(0ms).value_or(0));
    window_ = *window;
    ASSERT_TRUE(WaitUntil(
        [&] {
          return ReadoutsShow({"--.-", "--.-", "--.-"}).empty();
        },
        10s * kSlow, 50ms))
        << "the read-outs never showed --.- : " << Join(ReadoutsShow({"--.-", "--.-", "--.-"}));
  }

  // A real click: pointer moved over the window's point, button 1 pressed and released.
  void Click(QPoint at) {
    TChild xdotool({"xdotool", "mousemove", "--window", std::to_string(window_),
                    std::to_string(at.x()), std::to_string(at.y()), "click", "1"},
                   env_);
    ASSERT_TRUE(xdotool.Started()) << "cannot run xdotool";
    const std::optional<int> status = xdotool.Wait(10s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "xdotool failed: " << (status ? DescribeStatus(*status) : "did not end");
  }

  QImage Grab(QRect rect) { return x11_->Grab(window_, rect); }

  // The mismatches of all three panels against the expected display texts.
  std::vector<std::string> ReadoutsShow(const std::array<QString, 3>& texts) {
    std::vector<std::string> all;
    for (size_t i = 0; i < kPanels.size(); ++i) {
      const QImage panel = Grab(QRect(kPanels[i].origin, kPanelSize));
      for (const std::string& m : ReadoutMismatches(panel, texts[i], kPanels[i].colour)) {
        all.push_back(std::string(kPanels[i].name) + " " + texts[i].toStdString() + ": " + m);
      }
    }
    return all;
  }

  // The clock box holds no text: every pixel inside its frame has one colour.
  bool ClockEmpty() {
    const QImage clock = Grab(kClockText);
    if (clock.isNull()) return false;
    for (int y = 0; y < clock.height(); ++y) {
      for (int x = 0; x < clock.width(); ++x) {
        if (clock.pixel(x, y) != clock.pixel(0, 0)) return false;
      }
    }
    return true;
  }

  // The window keeps ticking: the clock box shows a different time a little over a second later.
  void ExpectClockAdvancing() {
    const QImage before = Grab(kClockText);
    std::this_thread::sleep_for(1100ms);
    const QImage after = Grab(kClockText);
    ASSERT_FALSE(before.isNull() || after.isNull()) << "the window is gone";
    EXPECT_NE(before, after) << "the clock box stood still: the window does not respond";
  }

  // Waits for a new file with the extension in the output folder; empty when none came.
  QString WaitForFile(const QString& extension) {
    QString found;
    WaitUntil(
        [&] {
          const QStringList names =
              QDir(output_.path()).entryList({QStringLiteral("*") + extension}, QDir::Files);
          if (!names.isEmpty()) found = names.first();
          return !found.isEmpty();
        },
        5s * kSlow, 20ms);
    return found;
  }

  // Clicks a save button and returns the path of the file it wrote, checking its name.
  QString Save(QPoint button, const QString& extension) {
    const QString before = NameStamp();
    Click(button);
    const QString name = WaitForFile(extension);
    const QString after = NameStamp();
    EXPECT_FALSE(name.isEmpty()) << "no " << extension.toStdString() << " file was written";
    if (name.isEmpty()) return {};
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{12}\.)") + extension.mid(1) + u'$')
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    // Named by the local time of the click.
    EXPECT_GE(name.left(12), before) << name.toStdString();
    EXPECT_LE(name.left(12), after) << name.toStdString();
    return output_.filePath(name);
  }

  void StartMeasuring() {
    const size_t before = probe_->Commands().size();
    Click(kStartStop);
    // The first tick comes one period after the click.
    ASSERT_TRUE(WaitUntil([&] { return probe_->Commands().size() > before; }, 3s * kSlow))
        << "no poll after the start click";
  }

  void StopMeasuring() {
    Click(kStartStop);
    EXPECT_TRUE(WaitUntil([&] { return ClockEmpty(); }, 3s * kSlow))
        << "the clock box was not emptied by the stop click";
  }

  // Stops right after a reply has come in and been handed over, well before the next tick, so
  // that no poll is on its way.
  void StopBetweenPolls() {
    const size_t before = probe_->Commands().size();
    ASSERT_TRUE(WaitUntil([&] { return probe_->Commands().size() > before; }, 2s * kSlow, 1ms));
    ASSERT_TRUE(probe_->WaitIdle(1s * kSlow));
    std::this_thread::sleep_for(100ms);
    StopMeasuring();
  }

  // Closes the window as a window manager does and returns how long the program took to end;
  // checks that it ended by itself with status 0 within bound.
  // The time is taken from the send that took.
  milliseconds CloseWindow(milliseconds bound) {
    auto sent = Clock::now();
    EXPECT_TRUE(x11_->SendDeleteWindow(window_)) << "the window was gone before the close";
    int resends = 0;
    while (!WaitUntil([&] { return !x11_->IsMapped(window_) || !program_->Running(); },
                      kCloseResendAfter, 5ms) &&
           resends < kCloseResends) {
      ++resends;
      sent = Clock::now();
      if (!x11_->SendDeleteWindow(window_)) break;  // it went just now
    }
    if (resends > 0) std::cout << "[ figures  ] close message resent " << resends << " time(s)\n";
    const std::optional<int> status = program_->Wait(bound + 10s);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - sent);
    EXPECT_TRUE(status.has_value()) << "the program hangs after the close message";
    if (status) {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << DescribeStatus(*status);
    }
    EXPECT_LE(took, bound) << "the program took " << took.count() << " ms to end";
    return took;
  }

  // Waits for a well-formed reply that began after since; false when none came in time.
  bool WaitForValueReplyAfter(Clock::time_point since, milliseconds timeout) {
    return WaitUntil(
        [&] {
          const std::vector<TValueReply> replies = ValueReplies(*probe_);
          return std::any_of(replies.begin(), replies.end(),
                             [&](const TValueReply& r) { return r.firstByte > since; });
        },
        timeout);
  }

  // Set by a test before SetUp to give the probe its own pace.
  TSimulatedProbeOptions probeOptions_;
  std::optional<TSimulatedProbe> probe_;
  QTemporaryDir output_;
  QTemporaryDir work_;
  TXServer server_;
  std::unique_ptr<TX11Client> x11_;
  std::vector<std::string> env_;
  std::unique_ptr<TChild> program_;
  TWindowId window_ = 0;
};

TEST_F(EndToEnd, MeasuresSavesBothFilesShowsTheLastReplyAndCloses) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  const auto started = Clock::now();
  ASSERT_NO_FATAL_FAILURE(StartMeasuring());
  std::this_thread::sleep_for(3s - (Clock::now() - started));

  const QString csvPath = Save(kSaveCsv, QStringLiteral(".csv"));
  const QString jpgPath = Save(kSaveImage, QStringLiteral(".jpg"));
  ASSERT_NO_FATAL_FAILURE(StopBetweenPolls());

  // After the stop the read-outs keep the last reply, once its poll has handed it over.
  ASSERT_TRUE(probe_->WaitIdle(2s * kSlow));
  const std::vector<TValueReply> replies = ValueReplies(*probe_);
  ASSERT_FALSE(replies.empty());
  const std::array<double, 3> last = replies.back().values;
  const std::array<QString, 3> shown = {QString::fromStdString(OneDecimal(last[0])),
                                        QString::fromStdString(OneDecimal(last[1])),
                                        QString::fromStdString(OneDecimal(last[2]))};
  EXPECT_TRUE(WaitUntil([&] { return ReadoutsShow(shown).empty(); }, 3s * kSlow))
      << Join(ReadoutsShow(shown));

  const milliseconds took = CloseWindow(kIdleCloseBound);
  std::cout << "[ figures  ] idle close: " << took.count() << " ms\n";

  // The line: one read-data command per tick, two a second.
  const std::vector<TSimCommand> commands = probe_->Commands();
  ExpectOnlyReadDataCommands(commands);
  ASSERT_GE(commands.size(), 5u);
  std::vector<long long> intervals;
  for (size_t i = 1; i < commands.size(); ++i) {
    intervals.push_back(Ms(commands[i].arrived - commands[i - 1].arrived));
  }
  std::sort(intervals.begin(), intervals.end());
  const long long median = intervals[intervals.size() / 2];
  EXPECT_GE(median, 430);
  EXPECT_LE(median, 570);
  std::cout << "[ figures  ] " << commands.size() << " commands, median interval " << median
            << " ms, range " << intervals.front() << ".." << intervals.back() << " ms\n";

  // The CSV: the replies' values with one decimal, in the order they were sent.
  ASSERT_FALSE(csvPath.isEmpty());
  const std::vector<TCsvLine> csv = ReadCsv(csvPath);
  EXPECT_GE(csv.size(), 4u);
  MatchCsvToReplies(csv, replies);
  ExpectCsvInTimeOrder(csv);

  // The snapshot: a JPEG of the chart with its dotted grid.
  ASSERT_FALSE(jpgPath.isEmpty());
  QFile jpgFile(jpgPath);
  ASSERT_TRUE(jpgFile.open(QIODevice::ReadOnly));
  const QByteArray jpg = jpgFile.readAll();
  EXPECT_TRUE(jpg.startsWith("\xFF\xD8\xFF")) << "not a JPEG file";
  QImage chart;
  ASSERT_TRUE(chart.loadFromData(jpg, "JPG")) << "the snapshot does not decode";
  ASSERT_EQ(chart.size(), QSize(338, 424));
  constexpr int kTolerance = 48;
  constexpr std::array<int, 5> kVerticals = {56, 112, 168, 225, 281};
  const auto nearVertical = [&](int x) {
    return std::any_of(kVerticals.begin(), kVerticals.end(),
                       [x](int v) { return std::abs(x - v) <= 2; });
  };
  // Labels stand at the ends of each grid line and the series start at the left edge: the
  // middle of the lines is clear. Dots are 1 on, 2 off, so a third of the pixels carry colour.
  for (const int y : {382, 340, 297, 255, 212, 170, 128, 85, 43}) {
    const QRgb colour = y == 212 ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
    int dots = 0;
    int gaps = 0;
    for (int x = 30; x < 300; ++x) {
      dots += NearColour(chart.pixel(x, y), colour, kTolerance);
      gaps += NearColour(chart.pixel(x, y), qRgb(0, 0, 0), kTolerance);
    }
    EXPECT_GE(dots, 60) << "grid line at y = " << y;
    EXPECT_GE(gaps, 120) << "grid line at y = " << y;
  }
  for (const int x : kVerticals) {
    int dots = 0;
    for (int y = 50; y < 370; ++y)
      dots += NearColour(chart.pixel(x, y), qRgb(0, 0, 255), kTolerance);
    EXPECT_GE(dots, 70) << "grid line at x = " << x;
  }
  // Halfway between the grid lines, off the vertical lines: black background.
  for (const int y : {361, 318, 276, 233, 191, 149, 106, 64}) {
    for (int x = 30; x < 300; ++x) {
      if (nearVertical(x)) continue;
      EXPECT_TRUE(NearColour(chart.pixel(x, y), qRgb(0, 0, 0), kTolerance))
          << "background at (" << x << "," << y << ") is "
          << QString::number(chart.pixel(x, y) & 0xffffff, 16).toStdString();
    }
  }

  // The session log: one whole line per tick, the replies' values as stored.
  const std::vector<TLogLine> log = ReadLog(LogPath());
  EXPECT_GE(log.size(), commands.size()) << "a tick without its log line";
  EXPECT_LE(log.size(), commands.size() + 2) << "more log lines than ticks";
  ExpectLogInTimeOrder(log);
  std::vector<qint64> latencies;
  const std::vector<size_t> logged = MatchLogToReplies(log, replies, &latencies);
  EXPECT_EQ(logged.size(), replies.size()) << "decoded replies missing from the log";
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    std::cout << "[ figures  ] reply's last byte to its slot's stamp: median "
              << latencies[latencies.size() / 2] << " ms, max " << latencies.back() << " ms\n";
  }
}

// A probe fault through the whole program, from a good start to the recovery.
struct TFaultCase {
  const char* name;
  TProbeFault fault;
};

void PrintTo(const TFaultCase& c, std::ostream* os) {
  *os << c.name;
}

class EndToEndFault : public EndToEnd, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(EndToEndFault, WindowStaysResponsiveHistorySaneAndPollingRecovers) {
  const TFaultCase& fault = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_NO_FATAL_FAILURE(StartMeasuring());
  ASSERT_TRUE(WaitUntil([&] { return ValueReplies(*probe_).size() >= 2; }, 3s * kSlow));

  const auto faultBegan = Clock::now();
  probe_->SetFault(fault.fault);
  const size_t before = probe_->Commands().size();
  ASSERT_TRUE(WaitUntil([&] { return probe_->Commands().size() > before; }, 2s * kSlow))
      << "no poll met the fault";
  if (fault.fault == TProbeFault::Unplug) {
    ASSERT_TRUE(WaitUntil([&] { return !probe_->IsPlugged(); }, 2s * kSlow))
        << "the probe never unplugged";
  }
  ExpectClockAdvancing();
  ExpectClockAdvancing();
  ASSERT_TRUE(program_->Running()) << DescribeStatus(program_->Wait(0ms).value_or(0));
  if (fault.fault != TProbeFault::Unplug) {
    EXPECT_GE(probe_->Commands().size(), before + 2) << "polling stopped during the fault";
  }

  if (fault.fault == TProbeFault::Unplug) {
    probe_->PlugBack();
  } else {
    probe_->SetFault(TProbeFault::None);
  }
  const auto back = Clock::now();
  const size_t atRecovery = probe_->Commands().size();
  // The next tick that finds no poll running polls again: at most two ticks, which the figure
  // shows; the wait allows for a loaded machine.
  ASSERT_TRUE(WaitUntil([&] { return probe_->Commands().size() > atRecovery; }, 3s * kSlow))
      << "no poll within 3 s of the probe's return";
  const auto firstPoll =
      std::chrono::duration_cast<milliseconds>(probe_->Commands()[atRecovery].arrived - back);
  ASSERT_TRUE(WaitForValueReplyAfter(back, 3s * kSlow)) << "no good reply after the probe's return";
  std::cout << "[ figures  ] " << fault.name << ": first poll " << firstPoll.count()
            << " ms after the return\n";
  // Let that reply be handed over and its slot left, so it is in the CSV and the log.
  std::this_thread::sleep_for(1100ms);

  const QString csvPath = Save(kSaveCsv, QStringLiteral(".csv"));
  ASSERT_NO_FATAL_FAILURE(StopMeasuring());
  ASSERT_TRUE(probe_->WaitIdle(2s * kSlow));
  CloseWindow(kIdleCloseBound);

  ExpectOnlyReadDataCommands(probe_->Commands());
  const std::vector<TValueReply> replies = ValueReplies(*probe_);
  const auto recovered = [&](const std::vector<size_t>& matched) {
    return std::any_of(matched.begin(), matched.end(),
                       [&](size_t i) { return replies[i].firstByte > back; });
  };
  ASSERT_FALSE(csvPath.isEmpty());
  const std::vector<TCsvLine> csv = ReadCsv(csvPath);
  ExpectCsvInTimeOrder(csv);
  const std::vector<size_t> csvMatched = MatchCsvToReplies(csv, replies);
  EXPECT_TRUE(recovered(csvMatched)) << "no reply after the probe's return reached the CSV";

  const std::vector<TLogLine> log = ReadLog(LogPath());
  ExpectLogInTimeOrder(log);
  const std::vector<size_t> logMatched = MatchLogToReplies(log, replies);
  EXPECT_TRUE(recovered(logMatched)) << "no reply after the probe's return reached the log";
  // The ticks of the fault went on, their slots without values; only a 300-byte line without CR
  // still carries whole values, and those may be stored.
  if (fault.fault != TProbeFault::NoCr) {
    const qint64 from = WallMs(faultBegan) + 1000;
    const qint64 to = WallMs(back);
    const auto empty = std::count_if(log.begin(), log.end(), [&](const TLogLine& line) {
      return line.wallMs > from && line.wallMs < to && !line.values[0];
    });
    EXPECT_GE(empty, 3) << "the fault's ticks are missing from the log";
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, EndToEndFault,
                         ::testing::Values(TFaultCase{"Silent", TProbeFault::Silent},
                                           TFaultCase{"BadFirstByte", TProbeFault::BadFirstByte},
                                           TFaultCase{"CutOff", TProbeFault::CutOff},
                                           TFaultCase{"NoCr", TProbeFault::NoCr},
                                           TFaultCase{"UnplugMidLine", TProbeFault::Unplug}),
                         [](const ::testing::TestParamInfo<TFaultCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(EndToEnd, ClosingWhileAPollWaitsForTheProbeEndsAfterTheShutdownWait) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_NO_FATAL_FAILURE(StartMeasuring());
  ASSERT_TRUE(WaitUntil([&] { return !ValueReplies(*probe_).empty(); }, 3s * kSlow));

  probe_->SetFault(TProbeFault::Silent);
  const size_t before = probe_->Commands().size();
  ASSERT_TRUE(WaitUntil([&] { return probe_->Commands().size() > before; }, 2s * kSlow, 1ms));
  // The worker now waits up to 500 ms for a reply that never comes; the close finds it busy.
  const milliseconds took = CloseWindow(kBusyCloseBound);
  std::cout << "[ figures  ] close during a poll: " << took.count() << " ms\n";
  // The shutdown waits its full 100 x 10 ms for the busy worker before it gives up.
  EXPECT_GE(took, 950ms);

  const std::vector<TLogLine> log = ReadLog(LogPath());
  ExpectLogInTimeOrder(log);
  EXPECT_GE(log.size(), probe_->Commands().size());
}

TEST_F(EndToEnd, ATerminationSignalEndsAsACloseDoesAndLogsTheOpenSlot) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_NO_FATAL_FAILURE(StartMeasuring());
  ASSERT_TRUE(WaitUntil([&] { return ValueReplies(*probe_).size() >= 3; }, 4s * kSlow));
  ASSERT_EQ(::kill(program_->Pid(), SIGTERM), 0);
  const std::optional<int> status = program_->Wait(kBusyCloseBound + 10s);
  ASSERT_TRUE(status.has_value()) << "the program hangs after SIGTERM";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << DescribeStatus(*status);

  // Every tick polled and left a line, the one open at the signal included.
  const std::vector<TLogLine> log = ReadLog(LogPath());
  ExpectLogInTimeOrder(log);
  const std::vector<TSimCommand> commands = probe_->Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_GE(log.size(), commands.size()) << "the open slot is missing from the log";
  ASSERT_FALSE(log.empty());
  EXPECT_GE(log.back().wallMs, WallMs(commands.back().arrived) - 250)
      << "the last line is not the slot of the last tick";
}

// A poll still on its way when the stop is clicked: its reply lands in the slot the stop left.
class EndToEndLateReply : public EndToEnd {
 protected:
  // The probe thinks for 300 ms, so the stop falls between a command and its reply.
  EndToEndLateReply() { probeOptions_.replyDelay = 300ms; }
};

// The stop writes the slot to the log before the reply fills it; the reply must still reach the
// log, as it reaches the history and the CSV.
TEST_F(EndToEndLateReply, AReplyThatLandsAfterTheStopReachesTheLog) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_NO_FATAL_FAILURE(StartMeasuring());
  ASSERT_TRUE(WaitUntil([&] { return ValueReplies(*probe_).size() >= 2; }, 3s * kSlow));
  const size_t before = probe_->Commands().size();
  ASSERT_TRUE(WaitUntil([&] { return probe_->Commands().size() > before; }, 2s * kSlow, 1ms));
  ASSERT_NO_FATAL_FAILURE(Click(kStartStop));
  const auto stopped = Clock::now();
  ASSERT_TRUE(WaitUntil([&] { return ClockEmpty(); }, 3s * kSlow));
  ASSERT_TRUE(probe_->WaitIdle(2s * kSlow));
  const std::vector<TValueReply> replies = ValueReplies(*probe_);
  ASSERT_FALSE(replies.empty());
  ASSERT_GT(replies.back().firstByte, stopped + 100ms) << "the reply came before the stop";
  std::this_thread::sleep_for(300ms);  // its hand-over

  const QString csvPath = Save(kSaveCsv, QStringLiteral(".csv"));
  CloseWindow(kIdleCloseBound);

  ASSERT_FALSE(csvPath.isEmpty());
  const std::vector<size_t> inCsv = MatchCsvToReplies(ReadCsv(csvPath), replies);
  ASSERT_FALSE(inCsv.empty());
  EXPECT_EQ(inCsv.back(), replies.size() - 1) << "the late reply is not in the history";
  const std::vector<size_t> inLog = MatchLogToReplies(ReadLog(LogPath()), replies);
  ASSERT_FALSE(inLog.empty());
  EXPECT_EQ(inLog.back(), replies.size() - 1) << "the late reply is missing from the log";
}

// The program under German settings against a probe in a cold store: the probe's numbers carry
// a point whatever the user's settings, the read-outs show a point, the CSV carries the user's
// separators, and values below zero are kept.
class EndToEndGermanColdRoom : public EndToEnd {
 protected:
  EndToEndGermanColdRoom() { probeOptions_.climate = TClimate::ColdRoom; }
};

// The grabbed panel against the drawing of the text: the number of pixels that differ.
int PanelDifference(const QImage& grabbed, const QString& text, QRgb colour) {
  if (grabbed.size() != kPanelSize) return kPanelSize.width() * kPanelSize.height();
  QImage drawn(kPanelSize, QImage::Format_RGB32);
  TCanvas canvas(drawn);
  DrawValuePanel(canvas, kPanelSize.width(), kPanelSize.height(), text, colour);
  int differing = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      differing += (grabbed.pixel(x, y) & 0xffffff) != (drawn.pixel(x, y) & 0xffffff);
    }
  }
  return differing;
}

// A German CSV line: "dd.mm.yyyy"-style separators, values with a decimal comma and quoted.
std::vector<TCsvLine> ReadGermanCsv(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(bytes.endsWith("\r\n")) << "every line ends in CR LF";
  static const QRegularExpression kLine(QStringLiteral(
      R"re(^(\d{4})\.(\d\d)\.(\d\d),(\d\d:\d\d:\d\d),"(\d+,\d)","(-?\d+,\d)","(-?\d+,\d)"$)re"));
  std::vector<TCsvLine> lines;
  for (const QByteArray& row : bytes.split('\n')) {
    if (row.isEmpty()) continue;
    const QString text = QString::fromUtf8(row.chopped(row.endsWith('\r') ? 1 : 0));
    const QRegularExpressionMatch m = kLine.match(text);
    EXPECT_TRUE(m.hasMatch()) << "not five fields with German separators: " << text.toStdString();
    if (!m.hasMatch()) continue;
    const QString stamp = QStringLiteral("%1/%2/%3,%4")
                              .arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4));
    const QDateTime time = QDateTime::fromString(stamp, QStringLiteral("yyyy/MM/dd,HH:mm:ss"));
    EXPECT_TRUE(time.isValid()) << text.toStdString();
    const auto pointed = [&](int i) { return m.captured(i).replace(u',', u'.').toStdString(); };
    lines.push_back({text.toStdString(),
                     stamp.toStdString(),
                     time.toMSecsSinceEpoch(),
                     {pointed(5), pointed(6), pointed(7)}});
  }
  return lines;
}

TEST_F(EndToEndGermanColdRoom, ReadsThePointShowsItAndKeepsValuesBelowZero) {
  // Without the C library's German locale the program would quietly run in "C" and prove
  // nothing about the user's settings.
  const locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
  ASSERT_NE(german, locale_t{}) << "de_DE.UTF-8 is not generated: run scripts/install-deps";
  freelocale(german);
  for (std::string& entry : env_) {
    if (entry.rfind("LC_ALL=", 0) == 0) entry = "LC_ALL=de_DE.UTF-8";
  }

  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_NO_FATAL_FAILURE(StartMeasuring());
  ASSERT_TRUE(WaitUntil([&] { return ValueReplies(*probe_).size() >= 5; }, 5s * kSlow));
  const QString csvPath = Save(kSaveCsv, QStringLiteral(".csv"));
  ASSERT_NO_FATAL_FAILURE(StopBetweenPolls());
  ASSERT_TRUE(probe_->WaitIdle(2s));

  // The read-outs show the last reply: the humidity with its point, "--.-" below zero.
  const std::vector<TValueReply> replies = ValueReplies(*probe_);
  ASSERT_FALSE(replies.empty());
  const std::array<double, 3> last = replies.back().values;
  ASSERT_LT(last[1], 0.0) << "the cold room is not below zero";
  ASSERT_LT(last[2], 0.0);
  const std::array<QString, 3> shown = {QString::fromStdString(OneDecimal(last[0])),
                                        QStringLiteral("--.-"), QStringLiteral("--.-")};
  ASSERT_TRUE(shown[0].contains(u'.'));
  std::array<int, 3> differing{};
  const bool drawn = WaitUntil(
      [&] {
        for (size_t i = 0; i < kPanels.size(); ++i) {
          differing[i] = PanelDifference(Grab(QRect(kPanels[i].origin, kPanelSize)), shown[i],
                                         kPanels[i].colour);
        }
        return differing == std::array<int, 3>{};
      },
      3s * kSlow);
  EXPECT_TRUE(drawn) << "pixels unlike the drawing of \"" << shown[0].toStdString()
                     << "\", \"--.-\", \"--.-\": " << differing[0] << ", " << differing[1] << ", "
                     << differing[2];
  CloseWindow(kIdleCloseBound);

  // The CSV: German separators, quoted decimal commas, the values below zero.
  ASSERT_FALSE(csvPath.isEmpty());
  const std::vector<TCsvLine> csv = ReadGermanCsv(csvPath);
  EXPECT_GE(csv.size(), 4u);
  ExpectCsvInTimeOrder(csv);
  EXPECT_EQ(MatchCsvToReplies(csv, replies).size(), csv.size());
  for (const TCsvLine& line : csv) {
    EXPECT_EQ(line.values[1][0], '-') << line.text;
    EXPECT_EQ(line.values[2][0], '-') << line.text;
  }

  // The log: every reply with its values, those below zero included.
  const std::vector<TLogLine> log = ReadLog(LogPath());
  ExpectLogInTimeOrder(log);
  EXPECT_EQ(MatchLogToReplies(log, replies).size(), replies.size());
  const auto negative = std::count_if(log.begin(), log.end(), [](const TLogLine& line) {
    return line.values[1] && *line.values[1] < 0 && line.values[2] && *line.values[2] < 0;
  });
  EXPECT_EQ(static_cast<size_t>(negative), replies.size());
}

}  // namespace
}  // namespace vx
