// A year of a pure daily cycle, as the log window draws it zoomed out: the columns divide the
// day from midnight, so columns at the same time of day have the same mean and the chart shows
// no slow pattern that the log does not have.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
#include <thread>

#include "logview/LogPlot.h"
#include "logview/LogSetSource.h"
#include "tests/common/ScopedTimeZone.h"

namespace vx {
namespace {

constexpr std::int64_t kYearStartMs = 1767225600000;  // 2026-01-01T00:00:00Z
constexpr int kDays = 365;
// Equal within what the log's three decimals allow: the cycle's swing is 20 %RH.
constexpr double kTolerance = 0.01;

double Rh(std::int64_t ms) {
  const double day = static_cast<double>((ms % kDayMs + kDayMs) % kDayMs) / kDayMs;
  return 50 + 10 * std::sin(2 * std::numbers::pi * day);
}

// One poll a minute, at its 30th second, for a year: the cycle's shape without 63 M lines.
void WriteYear(const std::filesystem::path& file) {
  std::ofstream out(file);
  out << "time,rh_percent,temperature_c,dewpoint_c\n";
  char line[96];
  for (std::int64_t m = 0; m < kDays * 24 * 60; ++m) {
    const std::int64_t ms = kYearStartMs + m * kMinuteMs + 30 * kSecondMs;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    const QByteArray stamp = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1();
    std::snprintf(line, sizeof line, "%s+00:00,%.3f,21.000,8.000\n", stamp.constData(), Rh(ms));
    out << line;
  }
}

TEST(YearColumns, ADailyCycleHasTheSameMeanAtTheSameTimeOfDay) {
  const test::ScopedTimeZone zone("UTC0");
  QTemporaryDir dir;
  const std::filesystem::path file = dir.filePath(QStringLiteral("year.csv")).toStdString();
  WriteYear(file);
  logread::TOpenOptions options = logread::DefaultOpenOptions();
  options.Index.CacheDir = dir.filePath(QStringLiteral("cache")).toStdString();
  const TLogSetSource source({file}, {}, options);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (source.Progress() < 1.0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(source.Progress(), 1.0) << "read within 120 s";

  for (const int width : {1300, 1020, 700}) {
    SCOPED_TRACE(testing::Message() << "plot " << width << " px wide");
    TLogPlot plot(source);
    plot.resize(width + (1100 - TLogPlot::PlotRectFor({1100, 440}).width()), 440);
    ASSERT_EQ(plot.PlotRect().width(), width);
    plot.SetView(WholeView(source.Span()));
    const std::vector<std::int64_t>& edges = plot.Grid().Edges;
    const std::vector<TEnvelopeColumn> columns = source.Envelope(edges);
    ASSERT_EQ(columns.size() + 1, edges.size());
    ASSERT_GT(columns.size(), static_cast<size_t>(width) / 2) << "about a column a pixel";

    // By the time of day each column starts at and its length; the year's first and last
    // columns reach past the log and are left out.
    std::map<std::pair<std::int64_t, std::int64_t>, std::pair<double, double>> phases;
    for (std::size_t i = 1; i + 1 < columns.size(); ++i) {
      const TColumnValues& v = columns[i].Values[0];
      ASSERT_GT(v.Count, 0u);
      const std::pair key{edges[i] % kDayMs, edges[i + 1] - edges[i]};
      auto [it, fresh] = phases.try_emplace(key, v.Mean, v.Mean);
      it->second.first = std::min(it->second.first, v.Mean);
      it->second.second = std::max(it->second.second, v.Mean);
    }
    // A column length that divides the day repeats at a few times of day, each on every day.
    EXPECT_LE(phases.size(), 24u);
    for (const auto& [key, range] : phases) {
      SCOPED_TRACE(testing::Message() << "columns of " << key.second / kMinuteMs << " min from "
                                      << key.first / kMinuteMs << " min after midnight");
      EXPECT_LT(range.second - range.first, kTolerance);
    }
  }
}

}  // namespace
}  // namespace vx
