/*
 * Feeds made-up polls to TStatistics and checks the preservation figures that Finish() returns for
 * the period and for its days. A test fixes the period, zone and any EMC options in the
 * constructor, adds its polls in time order, then calls Finish() and reads the result. Expected
 * values come from published numbers, from small cases worked by hand, or from running the
 * single-poll formulas beside the accumulator. The last test stands apart: it checks only how the
 * text of an EMC band is parsed.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <cmath>
#include <random>
#include <vector>

#include "preservation/AbsoluteHumidity.h"
#include "preservation/PreservationIndex.h"
#include "preservation/WoodMoisture.h"
#include "report/Statistics.h"

namespace vx::report {
namespace {

// Stands both for a missing reading in a poll and for an open end of the EMC range.
constexpr double kNo = logread::kAbsent;
constexpr int64_t kHour = 3'600'000;

const QTimeZone& Berlin() {
  static const QTimeZone zone("Europe/Berlin");
  return zone;
}

// Wall-clock time in Berlin becomes UTC milliseconds. In December the zone is one hour ahead, so
// At(2026, 12, 1) is 23:00 UTC on 30 November; the day boundaries in these tests are therefore
// local midnights.
int64_t At(int y, int mo, int d, int h = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, 0), Berlin()).toMSecsSinceEpoch();
}

TPoll P(int64_t t, double rh, double temp) {
  TPoll p;
  p.InstantMs = t;
  p.Value[0] = rh;
  p.Value[1] = temp;
  // Constant filler: no expectation in these tests depends on the third value.
  p.Value[2] = 10;
  return p;
}

// Polls every `stepMs` over [from, to) at one climate.
void Steady(TStatistics& s, int64_t from, int64_t to, double rh, double temp,
            int64_t stepMs = 10'000) {
  // `to` itself gets no poll, so calls that share a boundary never add the same instant twice.
  for (int64_t t = from; t < to; t += stepMs) s.Add(P(t, rh, temp));
}

TEST(ReportPreservation, ASteadyDayHasThePublishedIndexAndTheFormulasMoisture) {
  const int64_t from = At(2026, 12, 1);
  TStatistics s(from, At(2026, 12, 2), {}, Berlin());
  Steady(s, from, At(2026, 12, 2), 50, 20);
  const TStatisticsResult r = s.Finish();
  const TPreservationResult& p = r.Preservation;
  // Padfield 2004: 41.8 years at 20 °C / 50 %RH.
  EXPECT_NEAR(p.TwpiYears, 41.8, 0.05);
  // 86,400 s at one poll per 10 s makes 8640; a poll at the closing midnight would make it 8641.
  EXPECT_EQ(p.TwpiCounted, 8640u);
  EXPECT_EQ(p.TwpiLeftOut, 0u);
  // Hailwood–Horrobin with the Wood Handbook's coefficients at 20 °C / 50 %: 9.271 %.
  EXPECT_NEAR(p.Emc.Min, 9.271, 0.001);
  EXPECT_NEAR(p.Emc.Mean, 9.271, 0.001);
  EXPECT_NEAR(p.Emc.Max, 9.271, 0.001);
  // 9.271 lies inside the default range of 5 to 12.5. Both counts are unsigned, so a sum of 0
  // shows that neither side counted anything.
  EXPECT_EQ(p.EmcBelow + p.EmcAbove, 0u);
  EXPECT_NEAR(p.Ah.Mean, 8.62, 0.005);
  EXPECT_EQ(p.MouldMax, 0);
  EXPECT_EQ(p.MouldHours, 24u);
  EXPECT_TRUE(p.GrowthStretches.empty());
  EXPECT_STREQ(p.MouldClassName, "sensitive");
  // ASSERT rather than EXPECT, because the next lines index Days[0].
  ASSERT_EQ(r.Days.size(), 1u);
  EXPECT_NEAR(r.Days[0].Preservation.TwpiYears, 41.8, 0.05);
  EXPECT_EQ(r.Days[0].Preservation.MouldMax, 0);
}

TEST(ReportPreservation, TheIndexOfThePeriodWeighsEachPollAlike) {
  // A day at 50 %RH (41.76 years) and one at 45 %RH (46.40): the period's index is the
  // harmonic mean of the polls', 43.96 years, not the mean of the days' (44.08).
  const int64_t from = At(2026, 12, 1);
  TStatistics s(from, At(2026, 12, 3), {}, Berlin());
  Steady(s, from, At(2026, 12, 2), 50, 20);
  Steady(s, At(2026, 12, 2), At(2026, 12, 3), 45, 20);
  const TStatisticsResult r = s.Finish();
  ASSERT_EQ(r.Days.size(), 2u);
  EXPECT_NEAR(r.Days[0].Preservation.TwpiYears, 41.76, 0.005);
  EXPECT_NEAR(r.Days[1].Preservation.TwpiYears, 46.40, 0.005);
  // 2 / (1/41.76 + 1/46.40) = 43.96. Equal weights are right here because both days hold 8640
  // polls, and the tolerance is tight enough to reject 44.08.
  EXPECT_NEAR(r.Preservation.TwpiYears, 43.96, 0.005);
}

TEST(ReportPreservation, PollsWithoutAValueAreLeftOutAndCounted) {
  const int64_t from = At(2026, 12, 1, 10);
  TStatistics s(from, from + kHour, {}, Berlin());
  s.Add(P(from, 50, 20));
  s.Add(P(from + 500, kNo, kNo));  // an empty poll
  s.Add(P(from + 1000, 50, kNo));  // humidity without temperature
  s.Add(P(from + 1500, 0, 20));    // 0 %RH: no decay, no index
  s.Add(P(from + 2000, 50, 20));
  const TStatisticsResult r = s.Finish();
  EXPECT_EQ(r.Preservation.TwpiCounted, 2u);
  // The empty poll, the one without temperature and the one at 0 %RH. That last one still has an
  // EMC, which is why Emc.N below is one higher than TwpiCounted.
  EXPECT_EQ(r.Preservation.TwpiLeftOut, 3u);
  EXPECT_NEAR(r.Preservation.TwpiYears, 41.8, 0.05);
  EXPECT_EQ(r.Days[0].Preservation.TwpiLeftOut, 3u);
  // The EMC has a value at 0 %RH (the handbook's table starts there): 3 polls.
  EXPECT_EQ(r.Preservation.Emc.N, 3u);
}

TEST(ReportPreservation, TheTimeOutsideTheEmcRangeIsCountedAndABoundIsInside) {
  // 20 °C: 30 %RH gives 6.1 %, 50 % gives 9.27 %, 80 % gives 16.3 %.
  struct TCase {
    TPreservationOptions Options;
    uint64_t Below, Above;
  };
  // With 7 as the lower bound, 6.1 falls below and 16.3 above, while 9.27 stays inside.
  TPreservationOptions narrow;
  narrow.EmcLower = 7;
  narrow.EmcUpper = 12.5;
  TPreservationOptions onlyUpper;
  // No lower bound, so nothing can be below; 9.27 and 16.3 both exceed 9.0, hence two above.
  onlyUpper.EmcLower = kNo;
  onlyUpper.EmcUpper = 9.0;
  const TCase cases[] = {
      {TPreservationOptions{}, 0, 1},  // 5..12.5
      {narrow, 1, 1},
      {onlyUpper, 0, 2},
  };
  for (const TCase& c : cases) {
    const int64_t from = At(2026, 12, 1, 10);
    // The range is fixed at construction, so each case needs its own accumulator.
    TStatistics s(from, from + kHour, {}, Berlin(), c.Options);
    s.Add(P(from, 30, 20));
    s.Add(P(from + 500, 50, 20));
    s.Add(P(from + 1000, 80, 20));
    const TStatisticsResult r = s.Finish();
    EXPECT_EQ(r.Preservation.EmcBelow, c.Below) << c.Options.EmcLower;
    EXPECT_EQ(r.Preservation.EmcAbove, c.Above) << c.Options.EmcUpper;
    EXPECT_EQ(r.Days[0].Preservation.EmcBelow, c.Below);
    EXPECT_EQ(r.Days[0].Preservation.EmcAbove, c.Above);
  }
  // The upper bound itself: inside.
  const double atBound = 9.271140709879791;
  TPreservationOptions bound;
  // The literal carries full double precision: a bound rounded down to 9.271 would put this poll
  // above the range.
  bound.EmcUpper = atBound;
  const int64_t from = At(2026, 12, 1, 10);
  TStatistics s(from, from + kHour, {}, Berlin(), bound);
  s.Add(P(from, 50, 20));
  EXPECT_EQ(s.Finish().Preservation.EmcAbove, 0u);
}

TEST(ReportPreservation, DampStretchesGrowMouldAreListedLongestFirstAndGapsAreHeld) {
  // Day 1: dry but for 10:00-14:00 at 25 °C / 95 %; day 2: 02:00-12:00 damp, then no poll
  // from 12:00 to 15:00, then damp again to 17:00.
  const int64_t from = At(2026, 12, 1);
  const int64_t to = At(2026, 12, 3);
  TStatistics s(from, to, {}, Berlin());
  Steady(s, from, At(2026, 12, 1, 10), 50, 20);
  Steady(s, At(2026, 12, 1, 10), At(2026, 12, 1, 14), 95, 25);
  Steady(s, At(2026, 12, 1, 14), At(2026, 12, 2, 2), 50, 20);
  Steady(s, At(2026, 12, 2, 2), At(2026, 12, 2, 12), 95, 25);
  Steady(s, At(2026, 12, 2, 15), At(2026, 12, 2, 17), 95, 25);
  Steady(s, At(2026, 12, 2, 17), to, 50, 20);
  const TStatisticsResult r = s.Finish();
  const TPreservationResult& p = r.Preservation;
  EXPECT_GT(p.MouldMax, 0);
  EXPECT_LT(p.MouldMax, 1);
  // 4 h on the first day plus 10 h and 2 h on the second. The three hours without polls are
  // counted apart, not as growth.
  EXPECT_EQ(p.MouldGrowthHours, 16u);
  EXPECT_EQ(p.MouldGapHours, 3u);
  // The gap splits the second day's damp time in two although both sides are damp; otherwise there
  // would be two stretches.
  ASSERT_EQ(p.GrowthStretches.size(), 3u);
  EXPECT_EQ(p.GrowthStretches[0].Hours, 10u);
  EXPECT_EQ(p.GrowthStretches[0].StartMs, At(2026, 12, 2, 2));
  EXPECT_EQ(p.GrowthStretches[1].Hours, 4u);
  // The 4 h stretch began a day earlier but comes second: length decides the order, not time.
  EXPECT_EQ(p.GrowthStretches[1].StartMs, At(2026, 12, 1, 10));
  EXPECT_EQ(p.GrowthStretches[2].Hours, 2u);
  EXPECT_EQ(p.GrowthStretches[2].StartMs, At(2026, 12, 2, 15));
  // Each day has the highest index of its own hours; the second day's is the period's.
  ASSERT_EQ(r.Days.size(), 2u);
  EXPECT_GT(r.Days[0].Preservation.MouldMax, 0);
  EXPECT_LT(r.Days[0].Preservation.MouldMax, r.Days[1].Preservation.MouldMax);
  EXPECT_EQ(r.Days[1].Preservation.MouldMax, p.MouldMax);
}

TEST(ReportPreservation, TheFiguresAreThoseOfEachPollsOwnFormulas) {
  // More temperatures than the accumulator keeps terms for, in an order that comes back to
  // earlier ones: each figure as the two-argument formulas give it for every poll.
  std::mt19937 rng(7);
  // 601 possible tenths over 7000 polls make temperatures recur; the hundredths added to one poll
  // in three bring in many more distinct ones.
  std::uniform_int_distribution<int> tenths(-150, 450);  // -15.0 ... 45.0 °C, 0.01 steps below
  std::uniform_int_distribution<int> hundredths(0, 9999);
  const int64_t from = At(2026, 12, 1, 10);
  TStatistics s(from, from + kHour, {}, Berlin());
  preservation::TTwpi twpi;
  double emcMin = INFINITY, emcMax = -INFINITY, emcSum = 0, ahMin = INFINITY, ahMax = -INFINITY;
  uint64_t emcN = 0;
  for (int i = 0; i < 7000; ++i) {
    const double t = tenths(rng) / 10.0 + (i % 3 == 0 ? hundredths(rng) / 100.0 / 100.0 : 0);
    const double rh = hundredths(rng) / 100.0;
    // 7000 polls at 500 ms span 3500 s, so they all fit in the one-hour period.
    s.Add(P(from + 500 * i, rh, t));
    // The formulas take temperature first, while P takes humidity first. Both are doubles, so a
    // swap would compile unnoticed.
    twpi.Add(t, rh);
    if (const auto emc = preservation::WoodEmcPercent(t, rh)) {
      emcMin = std::min(emcMin, *emc);
      emcMax = std::max(emcMax, *emc);
      // Added in poll order, because a floating-point sum depends on its order and the mean is
      // compared exactly below.
      emcSum += *emc;
      ++emcN;
    }
    if (const auto ah = preservation::AbsoluteHumidityGramsPerCubicMetre(t, rh)) {
      ahMin = std::min(ahMin, *ah);
      ahMax = std::max(ahMax, *ah);
    }
  }
  const TPreservationResult p = s.Finish().Preservation;
  EXPECT_EQ(p.TwpiYears, *twpi.Years());
  EXPECT_EQ(p.TwpiLeftOut, twpi.LeftOut());
  EXPECT_EQ(p.Emc.N, emcN);
  EXPECT_EQ(p.Emc.Min, emcMin);
  EXPECT_EQ(p.Emc.Max, emcMax);
  EXPECT_EQ(p.Emc.Mean, emcSum / static_cast<double>(emcN));
  EXPECT_EQ(p.Ah.Min, ahMin);
  EXPECT_EQ(p.Ah.Max, ahMax);
}

TEST(ReportPreservation, TheEmcBandIsReadAsTheOtherBands) {
  struct TCase {
    const char* Word;
    bool Ok;
    double Lower, Upper;
  };
  // One open end is accepted and reads as absent. Reversed bounds, two open ends, another quantity
  // and a name that merely starts with emc are refused.
  const TCase cases[] = {
      {"emc=5..12.5", true, 5, 12.5}, {"emc=..12", true, kNo, 12}, {"emc=8..", true, 8, kNo},
      {"emc=12..5", false, 0, 0},     {"emc=..", false, 0, 0},     {"rh=40..60", false, 0, 0},
      {"emcx=1..2", false, 0, 0},
  };
  for (const TCase& c : cases) {
    const auto o = ParseEmcBand(QString::fromLatin1(c.Word));
    ASSERT_EQ(o.has_value(), c.Ok) << c.Word;
    if (!o) continue;
    EXPECT_TRUE(o->EmcGiven);
    // NaN never equals itself, so an absent bound needs isnan on both sides instead of ==.
    const auto same = [](double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; };
    EXPECT_TRUE(same(o->EmcLower, c.Lower)) << c.Word;
    EXPECT_TRUE(same(o->EmcUpper, c.Upper)) << c.Word;
  }
}

}  // namespace
}  // namespace vx::report
