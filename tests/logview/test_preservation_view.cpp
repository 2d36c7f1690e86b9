// The preservation figures of the visible range, read from a real session log through the
// window's source: a constant climate gives the published preservation index, and the window
// shows an ellipsis until every poll of the range is read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "logview/LogSetSource.h"
#include "logview/LogWindow.h"
#include "platform/format/FormatSettings.h"
#include "preservation/WoodMoisture.h"

namespace vx {
namespace {

constexpr std::int64_t kStartMs = 1781503200000;  // 2026-06-15T06:00:00Z, 08:00 local
constexpr int kPollsPerHour = 7200;
constexpr int kHours = 9;        // longer than one stretch the source reads at a time
constexpr int kGapFromHour = 3;  // hours 3 and 4: the program was not running
constexpr int kGapHours = 2;
constexpr int kEmptyFrom = 20'000;  // then 20 polls without a reply
constexpr int kEmptyPolls = 20;

// Poll i at 20 °C and 50 %RH, in local time with the offset the log carries.
std::string Line(int i) {
  const int ms = i * 500;  // from 08:00 local, 06:00Z
  const int s = ms / 1000;
  char text[96];
  const bool empty = i >= kEmptyFrom && i < kEmptyFrom + kEmptyPolls;
  std::snprintf(text, sizeof text, "2026-06-15T%02d:%02d:%02d.%03d+02:00,%s", 8 + s / 3600,
                s / 60 % 60, s % 60, ms % 1000, empty ? ",," : "50.00,20.00,9.26");
  return text;
}

struct TConstantLog {
  QTemporaryDir Dir;
  std::filesystem::path File;
  int Valued = 0;
  TConstantLog() : File(Dir.filePath(QStringLiteral("session.csv")).toStdString()) {
    std::ofstream out(File);
    out << "time,rh_percent,temperature_c,dewpoint_c\n";
    for (int i = 0; i < kHours * kPollsPerHour; ++i) {
      const int hour = i / kPollsPerHour;
      if (hour >= kGapFromHour && hour < kGapFromHour + kGapHours) continue;
      out << Line(i) << '\n';
      Valued += i >= kEmptyFrom && i < kEmptyFrom + kEmptyPolls ? 0 : 1;
    }
  }
  logread::TOpenOptions Options() const {
    logread::TOpenOptions options = logread::DefaultOpenOptions();
    options.Index.CacheDir = Dir.filePath(QStringLiteral("cache")).toStdString();
    return options;
  }
};

// Asks until the figures are read (a deadline of 60 s, for a loaded machine).
TRangeStatistics Read(const TLogSetSource& source, std::int64_t from, std::int64_t to) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  TRangeStatistics statistics = source.Statistics(from, to);
  while (!statistics.Preservation.Known && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    statistics = source.Statistics(from, to);
  }
  return statistics;
}

TEST(PreservationView, AConstantClimateGivesThePublishedIndexThroughTheFiles) {
  const TConstantLog log;
  const TLogSetSource source({log.File}, {}, log.Options());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (source.Progress() < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(source.Progress(), 1.0) << "read within 60 s";
  const TLogSpan span = source.Span();
  ASSERT_EQ(span.FirstMs, kStartMs);

  const TPreservationStatistics p = Read(source, span.FirstMs, span.LastMs + 1).Preservation;
  ASSERT_TRUE(p.Known) << "read within 60 s";
  ASSERT_TRUE(p.TwpiYears.has_value());
  // Padfield (2004): 41.8 years at 20 °C and 50 %RH.
  EXPECT_NEAR(*p.TwpiYears, 41.8, 0.05);
  EXPECT_EQ(p.TwpiCounted, static_cast<std::uint64_t>(log.Valued)) << "every poll counted";
  EXPECT_EQ(p.TwpiLeftOut, static_cast<std::uint64_t>(kEmptyPolls));
  ASSERT_TRUE(p.EmcMin && p.EmcMax);
  EXPECT_EQ(*p.EmcMin, *preservation::WoodEmcPercent(20, 50));
  EXPECT_EQ(*p.EmcMax, *p.EmcMin);
  // Below the mould's critical humidity the index stays at 0; the hours without polls are held.
  EXPECT_EQ(p.MouldMax, 0);
  EXPECT_EQ(p.MouldHours, static_cast<std::uint64_t>(kHours - kGapHours));
  EXPECT_EQ(p.MouldGapHours, static_cast<std::uint64_t>(kGapHours));
  ASSERT_EQ(p.Mould.size(), static_cast<std::size_t>(kHours - kGapHours));
  EXPECT_EQ(p.Mould[kGapFromHour].StartMs, kStartMs + (kGapFromHour + kGapHours) * 3'600'000LL)
      << "the hours after the gap start after it";

  // A part of the range is a range of its own: its polls alone.
  const std::int64_t from = kStartMs + 30 * 60'000;
  const TPreservationStatistics part = Read(source, from, from + 60'000).Preservation;
  ASSERT_TRUE(part.Known);
  EXPECT_EQ(part.TwpiCounted, 120u);
  EXPECT_EQ(part.MouldHours, 1u);
}

// A log being written: the figures of a view that ends at the last poll take in the polls
// appended, whether they carry on from those read or land before them.
TEST(PreservationView, AFollowedLogsFiguresTakeInTheNewPolls) {
  const TConstantLog log;
  TLogSetSource source({log.File}, {}, log.Options());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (source.Progress() < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(source.Progress(), 1.0) << "read within 60 s";
  const TPreservationStatistics before =
      Read(source, kStartMs, source.Span().LastMs + 1).Preservation;
  ASSERT_TRUE(before.Known);
  source.SetFollow(true);
  struct TCase {
    const char* what;
    int first;  // the first poll appended
    int count;
  };
  const int end = kHours * kPollsPerHour;
  std::uint64_t counted = before.TwpiCounted;
  for (const TCase& c :
       {TCase{"after the last", end, 600}, TCase{"out of order, in the hours without polls",
                                                 kGapFromHour * kPollsPerHour + 100, 50}}) {
    SCOPED_TRACE(c.what);
    {
      std::ofstream out(log.File, std::ios::app);
      for (int i = c.first; i < c.first + c.count; ++i) out << Line(i) << '\n';
    }
    counted += static_cast<std::uint64_t>(c.count);
    const std::int64_t last = kStartMs + static_cast<std::int64_t>(end + 599) * 500;
    while (source.Span().LastMs < last && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(source.Span().LastMs, last) << "followed within 60 s";
    TPreservationStatistics p;
    while (std::chrono::steady_clock::now() < deadline) {
      (void)source.Revision();  // the window's timer: the source looks at its files
      p = Read(source, kStartMs, last + 1).Preservation;
      if (p.TwpiCounted == counted) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(p.TwpiCounted, counted);
    EXPECT_NEAR(*p.TwpiYears, 41.8, 0.05);
  }
}

TEST(PreservationView, TheWindowShowsAnEllipsisUntilEveryPollIsRead) {
  const TConstantLog log;
  TLogWindow window(std::make_unique<TLogSetSource>(
      std::vector{log.File}, std::function<void(const QString&)>{}, log.Options()));
  window.resize(1100, 640);
  window.show();
  const auto line = [&] { return window.StatisticsText().split(u'\n').value(3); };
  EXPECT_EQ(line().toStdString(), "TWPI \u2026  EMC \u2026  mould index max \u2026")
      << "not read yet: no figure";
  const QChar point = TFormatSettings::System().DecimalSeparator;
  const QString twpi = QStringLiteral("TWPI 41") + point + QStringLiteral("8 years (risk)");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!line().startsWith(twpi) && std::chrono::steady_clock::now() < deadline) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(line().startsWith(twpi)) << line().toStdString();
  EXPECT_TRUE(line().contains(QStringLiteral("mould index max 0") + point + QStringLiteral("00")))
      << line().toStdString();
  EXPECT_TRUE(line().contains(QStringLiteral("(2 h without polls held)"))) << line().toStdString();
}

}  // namespace
}  // namespace vx
