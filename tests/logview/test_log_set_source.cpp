// The log window's source over the log reader: what the window asks, answered from real files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "logview/LogSetSource.h"

namespace vx {
namespace {

constexpr std::int64_t kStartMs = 1781503200000;  // 2026-06-15T06:00:00Z

// One line a poll: 2026-06-15T08:00:00.000+02:00 and on, every 500 ms.
std::string Line(int i, const std::string& values) {
  const int ms = i * 500;
  const int seconds = ms / 1000;
  char text[64];
  std::snprintf(text, sizeof text, "2026-06-15T08:%02d:%02d.%03d+02:00,", seconds / 60,
                seconds % 60, ms % 1000);
  return text + values;
}

struct TLog {
  QTemporaryDir Dir;
  std::filesystem::path File;
  std::vector<std::string> Lines;

  TLog() : File(Dir.filePath(QStringLiteral("session.csv")).toStdString()) {
    std::ofstream out(File);
    out << "time,rh_percent,temperature_c,dewpoint_c\n";
    for (int i = 0; i < 600; ++i) {
      std::string values = "45.25,21.5,8.125";
      if (i == 100) values = "71.5,21.5,8.125";  // one poll of a spike
      if (i == 200) values = "30.75,21.5,8.125";
      if (i >= 300 && i < 310) values = ",,";  // no reply
      Lines.push_back(Line(i, values));
      out << Lines.back() << '\n';
    }
  }
};

void WaitRead(const TLogSetSource& source) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (source.Progress() < 1.0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(source.Progress(), 1.0) << "read within 30 s";
  ASSERT_NE(source.Set(), nullptr) << "1 only once the set is there";
}

// Until the source has read what its last answers were given without (a deadline of 30 s).
void WaitSettled(const TLogSetSource& source) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!source.Settled() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(source.Settled()) << "read within 30 s";
}

// Asks once, lets the source read what the answer needs, and asks again: the exact answer.
template <typename TAsk>
auto Exact(const TLogSetSource& source, const TAsk& ask) {
  (void)ask();
  WaitSettled(source);
  return ask();
}

logread::TOpenOptions InCache(const QTemporaryDir& dir) {
  logread::TOpenOptions options = logread::DefaultOpenOptions();
  options.Index.CacheDir = dir.filePath(QStringLiteral("cache")).toStdString();
  return options;
}

TEST(LogSetSource, AnswersTheWindowsQuestionsFromTheFiles) {
  const TLog log;
  QString error;
  const TLogSetSource source(
      {log.File}, [&](const QString& e) { error = e; }, InCache(log.Dir));
  WaitRead(source);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();

  const TLogSpan span = source.Span();
  EXPECT_EQ(span.FirstMs, kStartMs);
  EXPECT_EQ(span.LastMs, kStartMs + 599 * 500);

  const TRangeStatistics stats =
      Exact(source, [&] { return source.Statistics(kStartMs, kStartMs + 300'000); });
  const TQuantityStatistics& rh = stats.Values[0];
  EXPECT_EQ(rh.Max, 71.5);
  EXPECT_EQ(rh.MaxMs, kStartMs + 100 * 500);
  EXPECT_EQ(rh.Min, 30.75);
  EXPECT_EQ(rh.MinMs, kStartMs + 200 * 500);
  EXPECT_EQ(rh.Count, 590u);
  EXPECT_NEAR(rh.MeasuredShare, 590.0 * 500 / 300'000, 1e-9);

  // One column over the whole: the spike survives into its envelope.
  const auto columns = source.Envelope(kStartMs, kStartMs + 300'000, 1);
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(columns[0].Values[0].Max, 71.5);
  EXPECT_EQ(columns[0].Values[0].Count, 590u);

  const auto polls =
      Exact(source, [&] { return source.Polls(kStartMs + 150'000, kStartMs + 155'000, 1000); });
  ASSERT_EQ(polls.size(), 10u);
  EXPECT_FALSE(polls[0].Values[0].has_value()) << "a poll without a reply has no values";

  std::vector<std::string> raw;
  ASSERT_TRUE(source.RawLines(kStartMs + 49'000, kStartMs + 51'000, [&](std::string_view line) {
    raw.emplace_back(line);
    return true;
  }));
  EXPECT_EQ(raw, std::vector<std::string>(log.Lines.begin() + 98, log.Lines.begin() + 102));
}

// A copy of the log given beside it (a rotation kept twice): its polls are read once, and the
// window's line of skipped lines says so.
TEST(LogSetSource, ACopyOfTheLogIsCountedOnceAndSaid) {
  const TLog log;
  const std::filesystem::path copy = log.File.parent_path() / "session.csv.1";
  std::filesystem::copy_file(log.File, copy);
  QString error;
  const TLogSetSource source(
      {log.File, copy}, [&](const QString& e) { error = e; }, InCache(log.Dir));
  WaitRead(source);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(source.Skipped().CopiedPolls, 600u);
  const TRangeStatistics stats =
      Exact(source, [&] { return source.Statistics(kStartMs, kStartMs + 300'000); });
  EXPECT_EQ(stats.Values[0].Count, 590u) << "each poll once";
}

// A jump into a range under a minute a column, not in hand: answered at once from the minute's
// summary spread over the columns (its spike in each), then, once Revision() has grown, from the
// polls themselves. Asking again what is in hand reads nothing.
TEST(LogSetSource, AJumpIsAnsweredFromTheSummaryThenFromThePolls) {
  const TLog log;
  const TLogSetSource source({log.File}, {}, InCache(log.Dir));
  WaitRead(source);
  WaitSettled(source);
  const std::uint64_t before = source.Revision();
  const auto coarse = source.Envelope(kStartMs, kStartMs + 60'000, 120);  // a poll a column
  ASSERT_EQ(coarse.size(), 120u);
  for (const TEnvelopeColumn& column : coarse) {
    EXPECT_EQ(column.Values[0].Max, 71.5);
    EXPECT_EQ(column.Values[0].Min, 45.25);
    EXPECT_GT(column.Values[0].Count, 0u);
  }
  WaitSettled(source);
  const std::uint64_t read = source.Revision();
  EXPECT_GT(read, before) << "the polls read: the window must draw again";
  const auto exact = source.Envelope(kStartMs, kStartMs + 60'000, 120);
  ASSERT_EQ(exact.size(), 120u);
  for (size_t i = 0; i < exact.size(); ++i) {
    EXPECT_EQ(exact[i].Values[0].Count, 1u) << i;
    EXPECT_EQ(exact[i].Values[0].Max, i == 100 ? 71.5 : 45.25) << i;
  }
  const auto statistics =
      Exact(source, [&] { return source.Statistics(kStartMs, kStartMs + 60'000); });
  EXPECT_EQ(statistics.Values[0].MaxMs, kStartMs + 100 * 500);
  (void)source.Envelope(kStartMs + 10'000, kStartMs + 20'000, 120);
  (void)source.Polls(kStartMs, kStartMs + 60'000, 1000);
  (void)source.Statistics(kStartMs, kStartMs + 60'000);
  EXPECT_TRUE(source.Settled()) << "in hand: nothing to read";
  EXPECT_EQ(source.Revision(), read + 1) << "only the statistics were read since";
}

// Followed while its own thread reads the polls asked for: polls appended show in Span() and,
// once read, in Polls() and the envelope. (Under ThreadSanitizer: the files followed on the
// user's thread while the set is read on the other.)
TEST(LogSetSource, FollowsAGrowingLogWhileItReadsThePolls) {
  const TLog log;
  TLogSetSource source({log.File}, {}, InCache(log.Dir));
  WaitRead(source);
  source.SetFollow(true);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const int first = 600 + round * 120;
    {
      std::ofstream out(log.File, std::ios::app);
      for (int i = first; i < first + 120; ++i) out << Line(i, "50.5,21.5,8.125") << '\n';
    }
    const std::int64_t from = kStartMs + first * 500;
    const std::int64_t to = from + 60'000;
    std::vector<TLogPoll> polls;
    std::vector<TEnvelopeColumn> columns;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int frame = 0; std::chrono::steady_clock::now() < deadline; ++frame) {
      (void)source.Revision();
      // Now and then the start: the thread reads again and again meanwhile.
      if (frame % 4 == 0) (void)source.Envelope(kStartMs, kStartMs + 60'000, 120);
      columns = source.Envelope(from, to, 120);
      polls = source.Polls(from, to, 1000);
      if (polls.size() == 120 && source.Settled()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(polls.size(), 120u) << "read within 30 s";
    EXPECT_EQ(source.Span().LastMs, to - 500);
    EXPECT_EQ(polls.back().Values[0], 50.5);
    columns = source.Envelope(from, to, 120);
    for (const TEnvelopeColumn& column : columns) EXPECT_EQ(column.Values[0].Max, 50.5);
  }
}

// Over a day and a half the statistics come from the summaries, whose minute buckets straddle
// the columns' edges: an extreme late in a bucket lies in the next column, and its time must
// still be the poll's own, not the edge of the column the bucket was counted in.
TEST(LogSetSource, ExtremesFromTheSummariesKeepTheirPollsTime) {
  QTemporaryDir dir;
  const std::filesystem::path file = dir.filePath(QStringLiteral("long.csv")).toStdString();
  constexpr std::int64_t kStepMs = 10'000;
  constexpr std::int64_t kSpanMs = 36 * 3'600'000LL;
  constexpr std::int64_t kMaxMs = kStartMs + 6'050'000;  // 50 s into a minute, past an edge
  constexpr std::int64_t kMinMs = kStartMs + 12'050'000;
  {
    std::ofstream out(file);
    out << "time,rh_percent,temperature_c,dewpoint_c\n";
    for (std::int64_t t = kStartMs; t < kStartMs + kSpanMs; t += kStepMs) {
      const char* rh = t == kMaxMs ? "71.5" : t == kMinMs ? "30.75" : "45.25";
      out << QDateTime::fromMSecsSinceEpoch(t, Qt::OffsetFromUTC, 7200)
                 .toString(Qt::ISODateWithMs)
                 .toStdString()
          << ',' << rh << ",21.5,8.125\n";
    }
  }
  const TLogSetSource source(
      {file}, [](const QString&) {}, InCache(dir));
  WaitRead(source);
  // The first answer comes before the polls are read: its times are marked as not known.
  const TRangeStatistics first = source.Statistics(kStartMs, kStartMs + kSpanMs);
  EXPECT_FALSE(first.Values[0].InstantsKnown);
  WaitSettled(source);
  const TRangeStatistics stats = source.Statistics(kStartMs, kStartMs + kSpanMs);
  const TQuantityStatistics& rh = stats.Values[0];
  EXPECT_TRUE(rh.InstantsKnown);
  EXPECT_EQ(rh.Max, 71.5);
  EXPECT_EQ(rh.MaxMs, kMaxMs);
  EXPECT_EQ(rh.Min, 30.75);
  EXPECT_EQ(rh.MinMs, kMinMs);
}

TEST(LogSetSource, RefusesAFileThatIsNoSessionLogNamingIt) {
  QTemporaryDir dir;
  const auto write = [&](const char* name, const std::string& text) {
    const std::filesystem::path path = dir.filePath(QString::fromLatin1(name)).toStdString();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  };
  const auto other = write("other.csv", "date,temperature\n2026-01-01,4\n");
  const auto binary = write("image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  const auto log = write("log.csv", "time,rh_percent,temperature_c,dewpoint_c\n");
  const auto headless = write("cut.csv", "2026-06-15T08:00:00.000+02:00,45.25,21.5,8.125\n");
  const std::filesystem::path pipe = dir.filePath(QStringLiteral("pipe.csv")).toStdString();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);  // no writer: refused, not waited on
  for (const auto& refused : {other, binary, pipe}) {
    const TResult<void> checked = CheckSessionLog(refused);
    ASSERT_FALSE(checked) << refused;
    EXPECT_TRUE(checked.Error().contains(QString::fromStdString(refused.string())))
        << checked.Error().toStdString();
  }
  EXPECT_TRUE(CheckSessionLog(log));
  EXPECT_TRUE(CheckSessionLog(headless)) << "a log whose header was rotated away";
  EXPECT_FALSE(CheckSessionLog(dir.filePath(QStringLiteral("missing.csv")).toStdString()));
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// Polls every 500 ms from 2026-06-15T06:00:00Z on, but in the stretches given (ms after the start).
void WritePolls(const std::filesystem::path& file, std::int64_t fromMs, std::int64_t toMs,
                const std::vector<std::pair<std::int64_t, std::int64_t>>& pauses) {
  std::ofstream out(file);
  out << "time,rh_percent,temperature_c,dewpoint_c\n";
  for (std::int64_t t = fromMs; t < toMs; t += 500) {
    bool paused = false;
    for (const auto& [a, b] : pauses) paused = paused || (t >= a && t < b);
    if (paused) continue;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(kStartMs + t, QTimeZone::utc());
    out << at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString()
        << "+00:00,45.25,21.5,8.125\n";
  }
}

// Every stretch without polls of 5 s or more, from the summaries: one inside a minute (found
// in that minute's polls), one across minutes, one between two files of a set; one of 4 s is
// none of them.
TEST(LogSetSource, NamesEveryStretchWithoutPollsOfFiveSecondsOrMore) {
  QTemporaryDir dir;
  const std::filesystem::path older = dir.filePath(QStringLiteral("session.csv.1")).toStdString();
  const std::filesystem::path newer = dir.filePath(QStringLiteral("session.csv")).toStdString();
  WritePolls(older, 0, 240'000, {{20'500, 30'000}, {70'500, 74'500}, {110'500, 185'000}});
  WritePolls(newer, 260'000, 300'000, {});
  logread::TOpenOptions options = InCache(dir);
  options.FindRotations = false;
  const TLogSetSource source({older, newer}, {}, options);
  WaitRead(source);
  const auto gaps = Exact(source, [&] { return source.Gaps(kStartMs, kStartMs + 300'000); });
  struct TWant {
    std::int64_t From, To;
  };
  const std::vector<TWant> want = {{20'500, 30'000}, {110'500, 185'000}, {240'000, 260'000}};
  ASSERT_EQ(gaps.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "stretch " << i);
    EXPECT_TRUE(gaps[i].Located);
    EXPECT_EQ(gaps[i].FromMs, kStartMs + want[i].From);
    EXPECT_EQ(gaps[i].ToMs, kStartMs + want[i].To);
    EXPECT_EQ(gaps[i].LengthMs, want[i].To - want[i].From);
  }
  // A range that holds only the end of a stretch still names it whole.
  const auto end = source.Gaps(kStartMs + 180'000, kStartMs + 200'000);
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0].FromMs, kStartMs + 110'500);
}

}  // namespace
}  // namespace vx
