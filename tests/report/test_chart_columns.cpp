#include <gtest/gtest.h>

#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <vector>

#include "report/ChartColumns.h"

namespace vx::report {
namespace {

logread::TPoll PollAt(int64_t t) {
  logread::TPoll p;
  p.InstantMs = t;
  p.Value[0] = static_cast<double>((t % 100 + 100) % 100);  // a humidity a probe can read
  return p;
}

// Polls in time order find their column by the span they know; polls in reverse order compute
// it for each poll. Both put every poll in the same column, also next to each column's edges
// where the division in double rounds (long periods, odd numbers of columns).
TEST(ReportChartColumns, PollsInTimeOrderLandInTheColumnsOfTheOnePollRule) {
  struct TCase {
    int64_t From, To;
    int Columns;
  };
  const TCase cases[] = {
      {0, 1000, 7},
      {1767222000000, 1767222000000 + 31'536'000'000, 1123},  // a year
      {1796083200000, 1796083200000 + 2'678'400'000 + 499, 977},
      {-5'000'003, 86'400'000 * 3 + 1, 640},
      {1796083200000, 1796083200001, 5},
  };
  for (const TCase& c : cases) {
    std::vector<int64_t> instants;
    const std::vector<logread::TColumn> edges = TChartColumns(c.From, c.To, c.Columns).Finish();
    for (const logread::TColumn& e : edges) {
      for (int64_t d = -3; d <= 3; ++d) {
        for (int64_t t : {e.FromMs + d, e.ToMs + d}) {
          if (t >= c.From && t < c.To) instants.push_back(t);
        }
      }
    }
    std::sort(instants.begin(), instants.end());
    instants.erase(std::unique(instants.begin(), instants.end()), instants.end());
    TChartColumns forward(c.From, c.To, c.Columns);
    TChartColumns backward(c.From, c.To, c.Columns);
    for (int64_t t : instants) forward.Add(PollAt(t));
    for (auto t = instants.rbegin(); t != instants.rend(); ++t) backward.Add(PollAt(*t));
    const auto a = forward.Finish();
    const auto b = backward.Finish();
    ASSERT_EQ(a.size(), b.size());
    uint64_t total = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i].Polls, b[i].Polls) << "column " << i << " of " << c.Columns;
      ASSERT_EQ(a[i].Measured[0], a[i].Polls);
      if (a[i].Polls == 0) continue;
      ASSERT_EQ(a[i].Min[0], b[i].Min[0]) << "column " << i;
      ASSERT_EQ(a[i].Max[0], b[i].Max[0]) << "column " << i;
      total += a[i].Polls;
    }
    EXPECT_EQ(total, instants.size());
  }
}

// A year of a pure daily cycle: the chart's columns divide the day from local midnight, so those
// at the same time of day have the same mean (within 0.001 %RH of a 20 %RH swing), whatever
// the page's width; a column of an arbitrary length would beat against the day.
TEST(ReportChartColumns, ADailyCycleHasTheSameMeanAtTheSameTimeOfDay) {
  constexpr int64_t kDay = 86'400'000;
  const QTimeZone zone = QTimeZone::utc();
  const int64_t from = 1767225600000;  // 2026-01-01T00:00:00Z
  const int64_t to = from + 365 * kDay;
  for (const int width : {1123, 800, 451}) {
    SCOPED_TRACE(testing::Message() << width << " columns");
    TChartColumns chart = TChartColumns::OnGrid(from, to, width, zone);
    for (int64_t t = from + 30'000; t < to; t += 60'000) {
      logread::TPoll p;
      p.InstantMs = t;
      p.Value[0] = 50 + 10 * std::sin(2 * std::numbers::pi * static_cast<double>(t % kDay) / kDay);
      chart.Add(p);
    }
    const auto columns = chart.Finish();
    ASSERT_GT(columns.size(), static_cast<size_t>(width) / 2);
    ASSERT_LE(columns.size(), static_cast<size_t>(width) + 1);
    EXPECT_EQ(columns.front().FromMs, from);
    EXPECT_EQ(columns.back().ToMs, to);
    std::map<std::pair<int64_t, int64_t>, std::pair<double, double>> phases;
    for (const logread::TColumn& c : columns) {
      ASSERT_GT(c.Measured[0], 0u);
      const std::pair key{c.FromMs % kDay, c.ToMs - c.FromMs};
      auto [it, fresh] = phases.try_emplace(key, c.Mean[0], c.Mean[0]);
      it->second.first = std::min(it->second.first, c.Mean[0]);
      it->second.second = std::max(it->second.second, c.Mean[0]);
    }
    EXPECT_LE(phases.size(), 24u);
    for (const auto& [key, range] : phases) {
      EXPECT_LT(range.second - range.first, 0.001) << "from " << key.first << " ms, " << key.second;
    }
  }
}

}  // namespace
}  // namespace vx::report
