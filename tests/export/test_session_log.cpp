#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <ctime>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "export/SessionLog.h"
#include "export/SessionLogListener.h"
#include "tests/common/ScopedTimeZone.h"
#include "tests/export/FileHelpers.h"
#include "tests/export/FileSizeLimit.h"

namespace vx {
namespace {

TDateTime At(int year, int month, int day, int h, int m, int s, int ms) {
  return DateTimeFromQDateTime(QDateTime(QDate(year, month, day), QTime(h, m, s, ms)));
}
TDateTime Dec15(int h, int m, int s, int ms) {
  return At(2026, 12, 15, h, m, s, ms);
}

// Berlin in winter.
constexpr int kCet = 3600;

// The offset of a local time outside the hour that repeats, as the window would have kept it.
int OffsetOf(TDateTime local) {
  return QDateTimeFromDateTime(local).offsetFromUtc();
}

using test::ReadAll;
using test::WriteAll;

// Lines of a file that must end with LF.
std::vector<std::string> LinesOf(const QByteArray& bytes) {
  std::vector<std::string> lines;
  const std::string text = bytes.toStdString();
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "the file ends inside a line";
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The stamps only mean something in a time zone with an offset and a summer time.
class BerlinTime : public test::ScopedTimeZone {
 public:
  BerlinTime() : ScopedTimeZone("Europe/Berlin") {}
};

// German number and date conventions in Qt and in the C library (scripts/install-deps
// generates de_DE.UTF-8); Ready() is false when the system lacks it.
class GermanLocale {
 public:
  GermanLocale() : savedC_(std::setlocale(LC_ALL, nullptr)) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ready_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  bool Ready() const { return ready_; }
  ~GermanLocale() {
    QLocale::setDefault(savedQt_);
    std::setlocale(LC_ALL, savedC_.c_str());
  }
  GermanLocale(const GermanLocale&) = delete;
  GermanLocale& operator=(const GermanLocale&) = delete;

 private:
  QLocale savedQt_;
  std::string savedC_;
  bool ready_ = false;
};

class SessionLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString LogPath() const { return dir_.filePath(QStringLiteral("session.csv")); }

  std::unique_ptr<TSessionLog> OpenLog(const QString& path) {
    auto opened = TSessionLog::Open(path, [this](TSeverity severity, const QString& text) {
      said_.push_back({severity, text});
    });
    EXPECT_TRUE(opened) << opened.Error().toStdString();
    return opened ? std::move(opened.Value()) : nullptr;
  }
  // What the log said, of one severity.
  std::vector<QString> Said(TSeverity severity) const {
    std::vector<QString> texts;
    for (const auto& [s, text] : said_) {
      if (s == severity) texts.push_back(text);
    }
    return texts;
  }

  BerlinTime berlin_;
  QTemporaryDir dir_;
  std::vector<std::pair<TSeverity, QString>> said_;
};

// The form's side, as the window drives it: a slot goes to the log when the next tick opens a
// new one, when the measurement stops and when the window closes.
class FormDriver {
 public:
  explicit FormDriver(TSessionLog& log) : log_(log) { InitRecDataAry(ary_, index_); }

  void Tick(TDateTime now) {
    if (measuring_) AppendCurrent();
    measuring_ = true;
    AdvanceRecDataAry(ary_, index_, now);
  }
  void Reply(TDateTime now, double rh, double temp, double dp) {
    ary_[static_cast<size_t>(index_)] = {temp, rh, dp, now};
  }
  void Stop() {
    if (measuring_) AppendCurrent();
    measuring_ = false;
  }
  // Closing hands over the current slot whether or not a stop already did.
  void Close() {
    if (index_ >= 0) AppendCurrent();
  }

 private:
  void AppendCurrent() {
    const TRecData& slot = ary_[static_cast<size_t>(index_)];
    log_.Append(slot, OffsetOf(slot.Stamp));
  }

  TSessionLog& log_;
  TRecDataArray ary_;
  int index_ = -1;
  bool measuring_ = false;
};

enum class Op { Tick, Reply, Stop, Close };

struct Step {
  Op op;
  TDateTime time = 0;
  double rh = 0, temp = 0, dp = 0;
};

struct Session {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> lines;
  friend void PrintTo(const Session& s, std::ostream* os) { *os << s.name; }
};

void Play(FormDriver& form, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    switch (s.op) {
      case Op::Tick:
        form.Tick(s.time);
        break;
      case Op::Reply:
        form.Reply(s.time, s.rh, s.temp, s.dp);
        break;
      case Op::Stop:
        form.Stop();
        break;
      case Op::Close:
        form.Close();
        break;
    }
  }
}

std::vector<Session> Sessions() {
  return {
      {"ReplyAndSilence",
       {{Op::Tick, Dec15(14, 3, 7, 0)},
        {Op::Reply, Dec15(14, 3, 7, 200), 45.25, 21.5, 8.125},
        {Op::Tick, Dec15(14, 3, 7, 500)},  // no reply
        {Op::Tick, Dec15(14, 3, 8, 0)},
        {Op::Reply, Dec15(14, 3, 8, 200), 100.0 / 3, 0.1 + 0.2, 0.0},
        {Op::Close}},
       {TSessionLog::kHeader, "2026-12-15T14:03:07.200+01:00,45.25,21.5,8.125",
        "2026-12-15T14:03:07.500+01:00,,,",
        "2026-12-15T14:03:08.200+01:00,33.333333333333336,0.30000000000000004,0"}},
      {"BelowZeroIsKeptOnlyNoValueIsAbsent",
       {{Op::Tick, Dec15(6, 0, 0, 0)},
        {Op::Reply, Dec15(6, 0, 0, 250), 80.5, -3.5, -5.0},
        {Op::Tick, Dec15(6, 0, 0, 500)},
        {Op::Reply, Dec15(6, 0, 0, 750), NoValue, -18.25, NoValue},
        {Op::Tick, Dec15(6, 0, 1, 0)},
        {Op::Reply, Dec15(6, 0, 1, 250), 0.0, -0.0, -99.5},
        {Op::Stop}},
       {TSessionLog::kHeader, "2026-12-15T06:00:00.250+01:00,80.5,-3.5,-5",
        "2026-12-15T06:00:00.750+01:00,,-18.25,", "2026-12-15T06:00:01.250+01:00,0,-0,-99.5"}},
      {"StopStartAndClose",
       {{Op::Tick, Dec15(23, 59, 59, 500)},
        {Op::Reply, Dec15(23, 59, 59, 900), 50.0, 20.0, 9.5},
        {Op::Stop},
        {Op::Tick, At(2027, 7, 1, 10, 0, 0, 0)},  // summer time: another offset
        {Op::Tick, At(2027, 7, 1, 10, 0, 0, 500)},
        {Op::Reply, At(2027, 7, 1, 10, 0, 0, 700), 61.0, 24.75, 16.0},
        {Op::Stop},
        {Op::Close}},  // the slot the stop wrote is not written again
       {TSessionLog::kHeader, "2026-12-15T23:59:59.900+01:00,50,20,9.5",
        "2027-07-01T10:00:00.000+02:00,,,", "2027-07-01T10:00:00.700+02:00,61,24.75,16"}},
  };
}

enum class Locale { System, German };
void PrintTo(Locale l, std::ostream* os) {
  *os << (l == Locale::German ? "German" : "System");
}

class SessionLines : public SessionLogTest,
                     public ::testing::WithParamInterface<std::tuple<Session, Locale>> {};

TEST_P(SessionLines, OneLinePerSlotInEveryLocale) {
  const auto& [session, locale] = GetParam();
  std::optional<GermanLocale> german;
  if (locale == Locale::German) {
    german.emplace();
    ASSERT_TRUE(german->Ready()) << "de_DE.UTF-8 is not generated: run scripts/install-deps";
  }
  {
    auto log = OpenLog(LogPath());
    ASSERT_TRUE(log);
    FormDriver form(*log);
    Play(form, session.steps);
  }
  EXPECT_EQ(LinesOf(ReadAll(LogPath())), session.lines);
}

INSTANTIATE_TEST_SUITE_P(Ticks, SessionLines,
                         ::testing::Combine(::testing::ValuesIn(Sessions()),
                                            ::testing::Values(Locale::System, Locale::German)),
                         [](const auto& info) {
                           return std::string(std::get<Session>(info.param).name) +
                                  (std::get<Locale>(info.param) == Locale::German ? "German"
                                                                                  : "System");
                         });

// The offset comes from the caller, which took it from the instant it stamped the slot with;
// the local time alone cannot tell the two passes of the hour summer time ends with. Offset 0
// (a machine on UTC) is "+00:00": "-00:00" means "offset unknown" in RFC 3339.
TEST(SessionLogLine, WritesTheOffsetItIsGiven) {
  const BerlinTime berlin;
  const TDateTime repeated = At(2026, 10, 25, 2, 30, 0, 0);
  const TRecData slot{-1.5, 80, -4.25, repeated};
  EXPECT_EQ(FormatLogLine(slot, 7200), "2026-10-25T02:30:00.000+02:00,80,-1.5,-4.25");
  EXPECT_EQ(FormatLogLine(slot, 3600), "2026-10-25T02:30:00.000+01:00,80,-1.5,-4.25");
  EXPECT_EQ(FormatLogLine(slot, 0), "2026-10-25T02:30:00.000+00:00,80,-1.5,-4.25");
  EXPECT_EQ(FormatLogLine(slot, -9000), "2026-10-25T02:30:00.000-02:30,80,-1.5,-4.25");
}

TEST_F(SessionLogTest, AShiftOfTheHistoryLosesAndRepeatsNoTick) {
  constexpr int kTicks = 850;  // shifts at the 720th and the 840th tick
  {
    auto log = OpenLog(LogPath());
    ASSERT_TRUE(log);
    FormDriver form(*log);
    const TDateTime start = Dec15(12, 0, 0, 0);
    for (int tick = 1; tick <= kTicks; ++tick) {
      const TDateTime now = start + (tick - 1) * 0.5 / 86'400;
      form.Tick(now);
      form.Reply(now, tick, 20, 10);
    }
    form.Stop();
  }
  const std::vector<std::string> lines = LinesOf(ReadAll(LogPath()));
  ASSERT_EQ(lines.size(), kTicks + 1u);
  EXPECT_EQ(lines[0], TSessionLog::kHeader);
  for (int tick = 1; tick <= kTicks; ++tick) {
    const std::string& line = lines[static_cast<size_t>(tick)];
    EXPECT_EQ(line.substr(29), "," + std::to_string(tick) + ",20,10") << line;
  }
  EXPECT_EQ(lines.back().substr(0, 29), "2026-12-15T12:07:04.500+01:00");
}

struct ExistingFile {
  const char* name;
  QByteArray before;
  QByteArray after;
  int cutBytes;  // the length of the fragment cut away at the start, 0 for none
  friend void PrintTo(const ExistingFile& f, std::ostream* os) { *os << f.name; }
};

class SessionLogOnExistingFile : public SessionLogTest,
                                 public ::testing::WithParamInterface<ExistingFile> {};

// A last line without its end (a crash, a power cut, a full disk under an older program) is cut
// away, never ended with a line feed: "…,40,19,5" may be the start of "…,40,19,5.25".
TEST_P(SessionLogOnExistingFile, KeepsEarlierWholeLinesAndAppends) {
  WriteAll(LogPath(), GetParam().before);
  {
    auto log = OpenLog(LogPath());
    ASSERT_TRUE(log);
    log->Append({21.5, 45.25, 8.125, Dec15(14, 3, 7, 500)}, kCet);
  }
  EXPECT_EQ(ReadAll(LogPath()), GetParam().after);
  const std::vector<QString> warnings = Said(TSeverity::Warning);
  if (GetParam().cutBytes == 0) {
    EXPECT_TRUE(warnings.empty());
  } else {
    ASSERT_EQ(warnings.size(), 1u) << "said once";
    EXPECT_TRUE(warnings[0].contains(QStringLiteral(" %1 bytes").arg(GetParam().cutBytes)))
        << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(LogPath()));
  }
  EXPECT_TRUE(Said(TSeverity::Error).empty());
}

const QByteArray kHeaderLine = QByteArray(TSessionLog::kHeader) + '\n';
const QByteArray kEarlier = "2026-12-14T09:00:00.000+01:00,40,19,5\n";
const QByteArray kOurs = "2026-12-15T14:03:07.500+01:00,45.25,21.5,8.125\n";

INSTANTIATE_TEST_SUITE_P(
    Files, SessionLogOnExistingFile,
    ::testing::Values(
        ExistingFile{"Empty", "", kHeaderLine + kOurs, 0},
        ExistingFile{"EarlierSession", kHeaderLine + kEarlier, kHeaderLine + kEarlier + kOurs, 0},
        ExistingFile{"LastLineUnfinished", kHeaderLine + kEarlier + "2026-12-14T09:00:00.500+01",
                     kHeaderLine + kEarlier + kOurs, 26},
        ExistingFile{"EndsInNulBytes",  // ext4 committed the new size before the data
                     kHeaderLine + kEarlier + QByteArray(300, '\0'), kHeaderLine + kEarlier + kOurs,
                     300},
        ExistingFile{
            "FragmentThenNulBytes",
            kHeaderLine + kEarlier + "2026-12-14T09:00:00.500+01:00,4" + QByteArray(5000, '\0'),
            kHeaderLine + kEarlier + kOurs, 31 + 5000},
        ExistingFile{"NoLineEndAtAll", "time,rh_perc", kHeaderLine + kOurs, 12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionLogTest, AFileThatCannotBeOpenedIsAnErrorNamingIt) {
  const QString missingFolder = dir_.filePath(QStringLiteral("gone/session.csv"));
  const QString folder = dir_.path();
  for (const QString& path : {missingFolder, folder}) {
    const auto opened = TSessionLog::Open(path);
    ASSERT_FALSE(opened) << path.toStdString();
    EXPECT_TRUE(opened.Error().contains(path)) << opened.Error().toStdString();
  }
}

TEST_F(SessionLogTest, AFailingWriteIsReportedOnceAndLoggingGoesOn) {
  auto log = OpenLog(QStringLiteral("/dev/full"));
  ASSERT_TRUE(log);
  for (int i = 0; i < 3; ++i) log->Append({20, 40.0 + i, 10, Dec15(8, 0, i, 0)}, kCet);
  const std::vector<QString> reports = Said(TSeverity::Error);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].contains(QStringLiteral("/dev/full"))) << reports[0].toStdString();
  EXPECT_TRUE(reports[0].contains(qt_error_string(ENOSPC))) << reports[0].toStdString();
}

// Where the file size limit falls inside the line after the ones already written.
struct CutPoint {
  const char* name;
  int at;  // bytes of the line that still fit
  friend void PrintTo(const CutPoint& c, std::ostream* os) { *os << c.name; }
};

class SessionLogOnAFullDisk : public SessionLogTest,
                              public ::testing::WithParamInterface<CutPoint> {};

// The disk fills up inside a line and gets room again: the file holds every poll once, each as
// a whole line, and never a fragment.
TEST_P(SessionLogOnAFullDisk, KeepsWholeLinesOnlyAndEachPollOnce) {
  auto log = OpenLog(LogPath());
  ASSERT_TRUE(log);
  const auto slot = [](int i) { return TRecData{22.47, 45.25 + i, 10.12, Dec15(8, 0, i, 0)}; };
  log->Append(slot(0), kCet);
  const QByteArray before = ReadAll(LogPath());
  const std::string next = FormatLogLine(slot(1), kCet);
  ASSERT_EQ(next, "2026-12-15T08:00:01.000+01:00,46.25,22.47,10.12");
  const int at = GetParam().at;
  {
    const FileSizeLimit limit(static_cast<rlim_t>(before.size() + at));
    log->Append(slot(1), kCet);
    log->Append(slot(2), kCet);
    log->Flush();
    EXPECT_EQ(ReadAll(LogPath()), before) << "the cut line is taken back";
    EXPECT_EQ(log->Backlog(), 2u);
  }
  EXPECT_EQ(Said(TSeverity::Error).size(), 1u) << "one report for the outage";
  log->Append(slot(3), kCet);  // room again
  EXPECT_EQ(log->Backlog(), 0u);
  const std::vector<std::string> lines = LinesOf(ReadAll(LogPath()));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], TSessionLog::kHeader);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[static_cast<size_t>(i) + 1], FormatLogLine(slot(i), kCet)) << "line " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cuts, SessionLogOnAFullDisk,
                         ::testing::Values(CutPoint{"InTheTime", 10},         // "2026-12-15"
                                           CutPoint{"InTheTemperature", 39},  // "…,22."
                                           CutPoint{"InTheDewPoint", 46},     // "…,10.1"
                                           CutPoint{"BeforeTheLineFeed", 47}),
                         [](const auto& info) { return std::string(info.param.name); });

// On the road of one sample the log hears each closed slot, with the offset it was stamped in;
// answered polls are not lines.
TEST_F(SessionLogTest, AsAListenerOnTheRoadEachClosedSlotIsALine) {
  {
    auto log = OpenLog(LogPath());
    ASSERT_TRUE(log);
    TSessionLogListener listener(*log);
    TSampleRoad road;
    road.Add(listener);
    const TRecData first{21.5, 45.25, 8.125, Dec15(14, 3, 7, 500)};
    road.PublishPollAnswered({QStringLiteral("{reply}"), first, kCet, true});
    road.PublishSlotClosed({first, kCet});
    road.PublishSlotClosed({{NoValue, NoValue, NoValue, Dec15(14, 3, 8, 0)}, 0});
  }
  EXPECT_EQ(LinesOf(ReadAll(LogPath())),
            (std::vector<std::string>{TSessionLog::kHeader,
                                      "2026-12-15T14:03:07.500+01:00,45.25,21.5,8.125",
                                      "2026-12-15T14:03:08.000+00:00,,,"}));
}

// The line a child writes for counter i.
TRecData CountedSlot(int i) {
  return {i * 0.25, static_cast<double>(i), NoValue, Dec15(0, 0, 0, 0) + i * 0.5 / 86'400};
}

TEST_F(SessionLogTest, AKilledWriterLeavesOnlyWholeLines) {
  const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+01:00,(\d+),([0-9.]+),)");
  size_t expectedLines = 1;
  for (int round = 0; round < 3; ++round) {
    const qint64 sizeBefore = QFileInfo(LogPath()).size();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto log = TSessionLog::Open(LogPath());
      if (!log) _exit(1);
      for (int i = 0;; ++i) (*log)->Append(CountedSlot(i), kCet);
    }
    // Let it write a while, then kill it mid-stream.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (QFileInfo(LogPath()).size() < sizeBefore + 256 * 1024 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    const std::vector<std::string> lines = LinesOf(ReadAll(LogPath()));
    ASSERT_GT(lines.size(), expectedLines);
    EXPECT_EQ(lines[0], TSessionLog::kHeader);
    // Each round counts from 0 again after the lines of the rounds before.
    for (size_t n = expectedLines, i = 0; n < lines.size(); ++n, ++i) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(lines[n], m, line)) << "line " << n << ": " << lines[n];
      ASSERT_EQ(m[1].str(), std::to_string(i)) << lines[n];
      ASSERT_EQ(std::stod(m[2].str()), CountedSlot(static_cast<int>(i)).Temp) << lines[n];
    }
    expectedLines = lines.size();
  }
}

}  // namespace
}  // namespace vx
