/*
 * Checks the figures TStatistics computes from a series of polls: bands and excursions, days,
 * stretches without measurement, minimum, maximum, mean and deviation. A test builds its polls
 * with P at instants from At, in rising order, and Stats adds them one by one and returns what
 * Finish gives; the test of a whole year feeds TStatistics directly. Each measured poll stands for
 * 500 ms, and the period runs from its start up to, but not including, its end. Days are cut at
 * midnight in Berlin, the zone handed to TStatistics, and the same three indexes pick a quantity
 * in polls, totals and days.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <cmath>
#include <ctime>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "report/Statistics.h"
#include "tests/common/ScopedTimeZone.h"

namespace vx::report {
namespace {

// Marks a value missing from a poll and, in a band, a side without a bound. It is a NaN, so it is
// found with isnan and never by comparing.
constexpr double kNo = logread::kAbsent;
constexpr int64_t kSecond = 1000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
// Positions in the arrays that hold one entry per quantity. The loops from 0 to 2 below rely on
// these numbers.
constexpr int kRh = 0;
constexpr int kT = 1;
constexpr int kDp = 2;

const QTimeZone& Berlin() {
  // Built once, at the first call, and handed out by reference afterwards. At and Stats share it,
  // so the instants and the day borders come from the same rules.
  static const QTimeZone zone("Europe/Berlin");
  return zone;
}

// A local Berlin time as UTC milliseconds, through QDateTime.
int64_t At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  // The zone is named here, so the result is the same whatever zone the machine runs in: 1
  // December 10:00 is 09:00 UTC.
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Berlin()).toMSecsSinceEpoch();
}

// The defaults are ordinary values that are neither absent nor implausible, so a test about
// humidity can leave the other two out.
TPoll P(int64_t t, double rh, double temp = 20, double dp = 10) {
  TPoll p;
  p.InstantMs = t;
  p.Value[kRh] = rh;
  p.Value[kT] = temp;
  p.Value[kDp] = dp;
  return p;
}

TStatisticsResult Stats(int64_t from, int64_t to, const std::vector<TPoll>& polls,
                        const std::vector<TBand>& bands = {}) {
  // Finish comes after the last Add, because an open excursion, the last day and the stretch up to
  // the end of the period can only be closed then.
  TStatistics s(from, to, bands, Berlin());
  for (const TPoll& p : polls) s.Add(p);
  return s.Finish();
}

TBand Band(TQuantity q, double lower, double upper) {
  return TBand{q, lower, upper};
}

TEST(ReportStatistics, AValueOnABoundIsInside) {
  struct TCase {
    double Lower, Upper;
    std::vector<double> Values;
    uint64_t Inside, Below, Above;
  };
  // Both bounds belong to the band: 40 and 60 count as inside 40..60, while 39.9 is below and 60.1
  // above. A side given as kNo can never be crossed, so its count stays 0.
  const TCase cases[] = {
      {40, 60, {40, 60, 39.9, 60.1}, 2, 1, 1},
      {kNo, 12, {12, 12.01, 5}, 2, 0, 1},   // only an upper bound
      {18, kNo, {18, 17.99, 99}, 2, 1, 0},  // only a lower bound
  };
  const int64_t t0 = At(2026, 12, 1, 10);
  for (const TCase& c : cases) {
    std::vector<TPoll> polls;
    for (size_t i = 0; i < c.Values.size(); ++i)
      polls.push_back(P(t0 + 500 * static_cast<int64_t>(i), c.Values[i]));
    // The period ends 500 ms after the last poll starts, so it is covered without a gap: four
    // values make 2000 ms, of which the two inside make 1000 ms.
    const auto r = Stats(t0, t0 + 500 * static_cast<int64_t>(c.Values.size()), polls,
                         {Band(TQuantity::Rh, c.Lower, c.Upper)});
    ASSERT_EQ(r.Bands.size(), 1u);
    EXPECT_EQ(r.Bands[0].Inside, c.Inside) << c.Lower << ".." << c.Upper;
    EXPECT_EQ(r.Bands[0].Below, c.Below);
    EXPECT_EQ(r.Bands[0].Above, c.Above);
    EXPECT_EQ(r.Bands[0].InsideMs(), static_cast<int64_t>(c.Inside) * 500);
  }
  // 40..60 of the first case: half inside, a quarter below, a quarter above.
  std::vector<TPoll> polls;
  polls.reserve(4);
  for (int64_t i = 0; i < 4; ++i) polls.push_back(P(t0 + 500 * i, cases[0].Values[i]));
  const auto r = Stats(t0, t0 + 2000, polls, {Band(TQuantity::Rh, 40, 60)});
  EXPECT_DOUBLE_EQ(r.Bands[0].Share(r.Bands[0].Inside), 0.5);
  EXPECT_DOUBLE_EQ(r.Bands[0].Share(r.Bands[0].Below), 0.25);
}

TEST(ReportStatistics, AnExcursionAcrossMidnightIsOneExcursionAndTwoDays) {
  // t = 23 from 23:59:00 to 00:00:59.5 local (240 polls), inside before and after.
  const int64_t from = At(2026, 12, 1, 23, 58);
  const int64_t start = At(2026, 12, 1, 23, 59);
  const int64_t end = At(2026, 12, 2, 0, 1);
  std::vector<TPoll> polls;
  // Runs from 23:58 to 00:02, which is 480 polls: 120 at 20, 240 above the band and 120 at 20
  // again.
  for (int64_t t = from; t < end + kMinute; t += 500) {
    const bool out = t >= start && t < end;
    // A single poll at 23:59:30 reads 23.5, so the extreme differs from the rest of the excursion
    // and falls on the first day only.
    polls.push_back(P(t, 50, out ? (t == start + 30 * kSecond ? 23.5 : 23) : 20));
  }
  const auto r = Stats(from, end + kMinute, polls, {Band(TQuantity::Temperature, 18, 22)});
  const TBandStats& b = r.Bands[0];
  ASSERT_EQ(b.Excursions.size(), 1u);
  EXPECT_EQ(b.ShortExcursions, 0u);
  const TExcursion& e = b.Excursions[0];
  EXPECT_EQ(e.Side, TSide::Above);
  EXPECT_EQ(e.StartMs, start);
  // An excursion ends when the 500 ms of its last poll are over: the poll at 00:00:59.5 brings the
  // end to 00:01:00. Midnight does not split it, though the polls are shared between two days.
  EXPECT_EQ(e.EndMs, end);
  EXPECT_EQ(e.DurationMs(), 2 * kMinute);
  EXPECT_DOUBLE_EQ(e.Extreme, 23.5);
  EXPECT_FALSE(e.FromPeriodStart);
  EXPECT_FALSE(e.ToPeriodEnd);
  EXPECT_EQ(b.Above, 240u);
  ASSERT_EQ(r.Days.size(), 2u);
  EXPECT_EQ(r.Days[0].Date, QDate(2026, 12, 1));
  EXPECT_EQ(r.Days[1].Date, QDate(2026, 12, 2));
  EXPECT_EQ(r.Days[0].Polls, 240u);  // 23:58 to midnight
  EXPECT_DOUBLE_EQ(r.Days[0].Max[kT], 23.5);
  EXPECT_DOUBLE_EQ(r.Days[1].Max[kT], 23);
  EXPECT_DOUBLE_EQ(r.Days[1].Min[kT], 20);
  // The first day has 120 polls at 20, 119 at 23 and the one at 23.5: 5160.5 / 240, about 21.502.
  EXPECT_DOUBLE_EQ(r.Days[0].Mean[kT], (120 * 20 + 119 * 23 + 23.5) / 240);
}

TEST(ReportStatistics, ShortExcursionsAreMergedIntoACount) {
  // Three dips of 10 s below 40 within an hour, then one of 90 s.
  const int64_t from = At(2026, 12, 1, 12);
  std::vector<TPoll> polls;
  for (int64_t t = from; t < from + kHour; t += 500) {
    // Whole seconds since the start, so two polls share each number and a dip over ten numbers is
    // 20 polls, or 10 s.
    const int64_t m = (t - from) / kSecond;
    const bool dip = (m >= 100 && m < 110) || (m >= 200 && m < 210) || (m >= 300 && m < 310) ||
                     (m >= 1000 && m < 1090);
    // Second 1050 lies in the long dip and reads 37 against 38 around it, which gives the extreme
    // expected below.
    polls.push_back(P(t, dip ? 38 - (m == 1050 ? 1 : 0) : 45));
  }
  const auto r = Stats(from, from + kHour, polls, {Band(TQuantity::Rh, 40, 60)});
  const TBandStats& b = r.Bands[0];
  // The 10 s dips are too short to be listed. They leave only their number and total time, while
  // the one of 90 s gets an entry with its own start and extreme.
  EXPECT_EQ(b.ShortExcursions, 3u);
  EXPECT_EQ(b.ShortExcursionMs, 30 * kSecond);
  ASSERT_EQ(b.Excursions.size(), 1u);
  EXPECT_EQ(b.Excursions[0].StartMs, from + 1000 * kSecond);
  EXPECT_EQ(b.Excursions[0].DurationMs(), 90 * kSecond);
  EXPECT_DOUBLE_EQ(b.Excursions[0].Extreme, 37);
  // The time below the band includes the short dips: 30 s and 90 s make 120 s.
  EXPECT_EQ(b.BelowMs(), 120 * kSecond);
}

TEST(ReportStatistics, DaysCutBySummerTimeHave23Or25Hours) {
  struct TCase {
    QDate Day;
    int64_t Hours;
  };
  for (const TCase& c : {TCase{QDate(2026, 3, 29), 23}, TCase{QDate(2026, 10, 25), 25},
                         TCase{QDate(2026, 11, 1), 24}}) {
    // Both ends are local midnights, so their distance is the real length of the day: 23 hours
    // when the clocks go forward, 25 when they go back.
    const int64_t from = At(c.Day.year(), c.Day.month(), c.Day.day());
    const QDate next = c.Day.addDays(1);
    const int64_t to = At(next.year(), next.month(), next.day());
    ASSERT_EQ(to - from, c.Hours * kHour);
    // One poll every hour, on the hour in UTC, values rising: the last one is the maximum.
    std::vector<TPoll> polls;
    for (int64_t hour = 0; from + hour * kHour < to; ++hour) {
      polls.push_back(P(from + hour * kHour, static_cast<double>(hour)));
    }
    // The period reaches one hour into the day before and one into the day after. Neither has a
    // poll, so each gives a cut row and the day under test is row 1.
    const auto r = Stats(from - kHour, to + kHour, polls);
    ASSERT_EQ(r.Days.size(), 3u) << c.Day.toString(Qt::ISODate).toStdString();
    const TDayStats& d = r.Days[1];
    EXPECT_EQ(d.Date, c.Day);
    EXPECT_EQ(d.LengthMs(), c.Hours * kHour);
    EXPECT_EQ(d.Polls, static_cast<uint64_t>(c.Hours));
    // The value is the number of hours since midnight, so the 25-hour day rises from 0 to 24. That
    // makes 24 its maximum and also its swing.
    EXPECT_DOUBLE_EQ(d.Max[kRh], static_cast<double>(c.Hours - 1));
    // The share is taken of the day's real length and not of 24 hours. One poll of 500 ms per hour
    // gives 1/7200 on all three days.
    EXPECT_DOUBLE_EQ(d.MeasuredShare, 500.0 * c.Hours / (c.Hours * kHour));
    EXPECT_EQ(r.Days[0].Polls, 0u);
    EXPECT_EQ(r.Days[0].LengthMs(), kHour);  // the hour before, cut by the period
    EXPECT_EQ(r.Quantity[kRh].LargestSwingDay, c.Day);
    EXPECT_DOUBLE_EQ(r.Quantity[kRh].LargestSwing, static_cast<double>(c.Hours - 1));
  }
}

TEST(ReportStatistics, AGapAtThePeriodStartIsNotMeasured) {
  // Period of 20 s; polls from 10 s on, the third of them empty.
  const int64_t from = At(2026, 12, 1, 8);
  std::vector<TPoll> polls;
  for (int64_t t = from + 10 * kSecond; t < from + 20 * kSecond; t += 500) {
    // An empty poll says that the program ran but nothing was read. It counts as a poll, but its
    // 500 ms are not measured.
    polls.push_back(t == from + 11 * kSecond ? P(t, kNo, kNo, kNo) : P(t, 50));
  }
  const auto r = Stats(from, from + 20 * kSecond, polls);
  EXPECT_EQ(r.Polls, 20u);
  EXPECT_EQ(r.EmptyPolls, 1u);
  const TQuantityStats& s = r.Quantity[kRh];
  EXPECT_EQ(s.Measured, 19u);
  EXPECT_EQ(s.MeasuredMs, 9500);
  EXPECT_DOUBLE_EQ(s.MeasuredShare, 9.5 / 20);
  // The 10 s before the first poll are long enough to be listed; the 500 ms of the empty poll are
  // only counted. Together they are 10500 ms, which is the 20 s of the period less the 9500 ms
  // measured.
  ASSERT_EQ(s.Stretches.size(), 1u);
  EXPECT_EQ(s.Stretches[0].StartMs, from);
  EXPECT_EQ(s.Stretches[0].LengthMs, 10 * kSecond);
  EXPECT_EQ(s.UnlistedStretches, 1u);  // the empty poll
  EXPECT_EQ(s.UnlistedMs, 500);
  EXPECT_EQ(s.NotMeasuredMs, 10500);
}

TEST(ReportStatistics, APeriodThatStartsInsideAnExcursionSaysSo) {
  // rh 65 for the first two minutes of the period, then 50; then 70 to the end.
  const int64_t from = At(2026, 12, 1, 9);
  const int64_t to = from + 10 * kMinute;
  std::vector<TPoll> polls;
  for (int64_t t = from; t < to; t += 500) {
    polls.push_back(P(t, t < from + 2 * kMinute ? 65 : (t < from + 8 * kMinute ? 50 : 70)));
  }
  const auto r = Stats(from, to, polls, {Band(TQuantity::Rh, 40, 60)});
  const auto& ex = r.Bands[0].Excursions;
  ASSERT_EQ(ex.size(), 2u);
  EXPECT_EQ(ex[0].StartMs, from);
  // The value was already outside at the first instant, so the excursion may have begun earlier
  // than the period shows. The flag tells the reader that its start, and so its duration, is cut;
  // the other flag does the same for the end.
  EXPECT_TRUE(ex[0].FromPeriodStart);
  EXPECT_FALSE(ex[0].ToPeriodEnd);
  EXPECT_EQ(ex[0].DurationMs(), 2 * kMinute);
  EXPECT_FALSE(ex[1].FromPeriodStart);
  EXPECT_TRUE(ex[1].ToPeriodEnd);
  EXPECT_EQ(ex[1].EndMs, to);
}

TEST(ReportStatistics, AListedGapEndsAnExcursionAndHidesItsStart) {
  // The period starts with 10 s without a poll; then rh 70 for 2 min, 10 s without a poll,
  // 70 for 2 min more, 50 to the end.
  const int64_t from = At(2026, 12, 1, 9);
  const int64_t to = from + 10 * kMinute;
  // The first poll comes at 10 s, so two minutes at 70 end here, and the next 10 s have no polls.
  const int64_t pause = from + 10 * kSecond + 2 * kMinute;
  std::vector<TPoll> polls;
  for (int64_t t = from + 10 * kSecond; t < to; t += 500) {
    if (t >= pause && t < pause + 10 * kSecond) continue;
    polls.push_back(P(t, t < pause + 10 * kSecond + 2 * kMinute ? 70 : 50));
  }
  const auto r = Stats(from, to, polls, {Band(TQuantity::Rh, 40, 60)});
  const auto& ex = r.Bands[0].Excursions;
  // Both sides of the pause read 70, but nobody knows what happened in between, so it is not
  // bridged: the first excursion ends where the pause starts, and a new one begins with the next
  // poll.
  ASSERT_EQ(ex.size(), 2u);
  EXPECT_EQ(ex[0].StartMs, from + 10 * kSecond);
  EXPECT_EQ(ex[0].EndMs, pause);
  EXPECT_FALSE(ex[0].FromPeriodStart);  // what came before the first poll is unknown
  EXPECT_EQ(ex[1].StartMs, pause + 10 * kSecond);
  EXPECT_EQ(ex[1].DurationMs(), 2 * kMinute);
}

TEST(ReportStatistics, ASinglePoll) {
  const int64_t from = At(2026, 12, 1, 0);
  const int64_t t = from + 30 * kMinute;
  // Dew point is absent, so that one quantity has no measurement at all in this period.
  const auto r = Stats(from, from + kHour, {P(t, 45.5, 21.25, kNo)});
  const TQuantityStats& rh = r.Quantity[kRh];
  EXPECT_EQ(rh.Measured, 1u);
  EXPECT_DOUBLE_EQ(rh.Min, 45.5);
  EXPECT_DOUBLE_EQ(rh.Max, 45.5);
  EXPECT_EQ(rh.MinAtMs, t);
  EXPECT_EQ(rh.MaxAtMs, t);
  EXPECT_DOUBLE_EQ(rh.Mean, 45.5);
  // The deviation is that of a population, divided by n and not by n - 1, so a single value gives
  // 0.
  EXPECT_DOUBLE_EQ(rh.StdDev, 0);
  EXPECT_EQ(rh.MeasuredMs, 500);
  // The poll at 00:30 splits the hour into 30 min before it and, after its own 500 ms, 30 min less
  // 500 ms.
  ASSERT_EQ(rh.Stretches.size(), 2u);
  EXPECT_EQ(rh.Stretches[0].LengthMs, 30 * kMinute);
  EXPECT_EQ(rh.Stretches[1].StartMs, t + 500);
  EXPECT_EQ(rh.Stretches[1].LengthMs, 30 * kMinute - 500);
  EXPECT_EQ(r.Quantity[kDp].Measured, 0u);
  EXPECT_TRUE(std::isnan(r.Quantity[kDp].Mean));
  // A quantity that was never measured has the whole period as one stretch, a NaN mean and no day
  // for its swing. Humidity, measured once, has a swing of 0.
  ASSERT_EQ(r.Quantity[kDp].Stretches.size(), 1u);
  EXPECT_EQ(r.Quantity[kDp].Stretches[0].LengthMs, kHour);
  EXPECT_FALSE(r.Quantity[kDp].LargestSwingDay.isValid());
  EXPECT_DOUBLE_EQ(r.Quantity[kRh].LargestSwing, 0);
}

TEST(ReportStatistics, MinAndMaxKeepTheFirstInstant) {
  const int64_t t0 = At(2026, 12, 1, 6);
  const auto r =
      Stats(t0, t0 + kMinute,
            {P(t0, 50), P(t0 + 500, 40), P(t0 + 1000, 60), P(t0 + 1500, 40), P(t0 + 2000, 60)});
  // 40 and 60 each occur twice, and the later, equal value must not move the instant: the results
  // stay at 500 ms and 1000 ms.
  EXPECT_EQ(r.Quantity[kRh].MinAtMs, t0 + 500);
  EXPECT_EQ(r.Quantity[kRh].MaxAtMs, t0 + 1000);
  EXPECT_DOUBLE_EQ(r.Quantity[kRh].Mean, 50);
  EXPECT_DOUBLE_EQ(r.Quantity[kRh].StdDev, std::sqrt(80.0));  // population: 400 / 5
}

// A month around the autumn change, a poll every 2 s with pauses and empty polls, against a
// second computation that keeps every value and finds each poll's day with the C library.
TEST(ReportStatistics, AGeneratedMonthAgreesWithASecondComputation) {
  // Needed for localtime_r below, which follows the zone of the process. TStatistics is given its
  // zone as an argument.
  test::ScopedTimeZone tz("Europe/Berlin");
  const int64_t from = At(2026, 10, 10);
  const int64_t to = At(2026, 11, 10);
  // The fixed seed gives the same month in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 0.7);
  std::vector<TPoll> polls;
  for (int64_t t = from; t < to; t += 2000) {
    // The pause moves t itself, by whole seconds and by less than two hours, and the loop goes on
    // from there. It can carry t past the end of the period, hence the break.
    if (rng() % 50'000 == 0) t += (rng() % 7200) * 1000;  // the program not running
    if (t >= to) break;
    // One sine wave per UTC day. It carries humidity past 40 and 60 and temperature past 18 and
    // 22, so that both sides of those bands are met.
    const double phase = static_cast<double>(t % 86'400'000) / 86'400'000 * 6.2832;
    TPoll p = P(t, 50 + 12 * std::sin(phase) + noise(rng), 20 + 3 * std::cos(phase) + noise(rng),
                10 + noise(rng));
    if (rng() % 1000 == 0) p = P(t, kNo, kNo, kNo);
    // Dew point alone goes missing now and then, so the quantities end up with different counts
    // and cannot share one.
    if (rng() % 3000 == 0) p.Value[kDp] = kNo;
    polls.push_back(p);
  }
  // The order matters: band q must be of quantity q, because the comparison below uses one index
  // for both.
  const std::vector<TBand> bands = {Band(TQuantity::Rh, 40, 60),
                                    Band(TQuantity::Temperature, 18, 22),
                                    Band(TQuantity::DewPoint, kNo, 12)};
  const auto r = Stats(from, to, polls, bands);

  struct TDay {
    // The starting values lie far outside the generated ones, so the first poll of a day replaces
    // both.
    double Min[3] = {1e9, 1e9, 1e9}, Max[3] = {-1e9, -1e9, -1e9}, Sum[3] = {};
    uint64_t N[3] = {};
  };
  std::map<int, TDay> days;  // yyyymmdd
  std::vector<double> values[3];
  uint64_t empty = 0;
  for (const TPoll& p : polls) {
    if (p.Empty()) ++empty;
    const time_t secs = static_cast<time_t>(p.InstantMs / 1000);
    tm local{};
    localtime_r(&secs, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 25 October 2026 becomes 20261025. Keys of
    // this form sort by date, which gives the map the same order as the rows of the result.
    TDay& d = days[(local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday];
    for (int q = 0; q < 3; ++q) {
      if (std::isnan(p.Value[q])) continue;
      values[q].push_back(p.Value[q]);
      d.Min[q] = std::min(d.Min[q], p.Value[q]);
      d.Max[q] = std::max(d.Max[q], p.Value[q]);
      d.Sum[q] += p.Value[q];
      ++d.N[q];
    }
  }
  EXPECT_EQ(r.Polls, polls.size());
  EXPECT_EQ(r.EmptyPolls, empty);
  for (int q = 0; q < 3; ++q) {
    const auto& v = values[q];
    double sum = 0;
    for (double x : v) sum += x;
    const double mean = sum / v.size();
    double sq = 0;
    for (double x : v) sq += (x - mean) * (x - mean);
    const TQuantityStats& s = r.Quantity[q];
    EXPECT_EQ(s.Measured, v.size());
    EXPECT_DOUBLE_EQ(s.Min, *std::min_element(v.begin(), v.end()));
    EXPECT_DOUBLE_EQ(s.Max, *std::max_element(v.begin(), v.end()));
    // Two ways of adding the same values round differently, so the mean and deviation get a small
    // tolerance. Minimum and maximum are values taken from the polls and are compared more
    // strictly.
    EXPECT_NEAR(s.Mean, mean, 1e-9);
    EXPECT_NEAR(s.StdDev, std::sqrt(sq / v.size()), 1e-9);
    // Covered: every measured poll's 500 ms; the rest is not measured.
    EXPECT_EQ(s.NotMeasuredMs, (to - from) - static_cast<int64_t>(v.size()) * 500);
    uint64_t inside = 0, below = 0, above = 0;
    const TBand& b = bands[q];
    for (double x : v) {
      // The same rule as in the band test above: a value on a bound is inside, and a side without
      // a bound is not checked.
      if (!std::isnan(b.Lower) && x < b.Lower)
        ++below;
      else if (!std::isnan(b.Upper) && x > b.Upper)
        ++above;
      else
        ++inside;
    }
    EXPECT_EQ(r.Bands[q].Inside, inside);
    EXPECT_EQ(r.Bands[q].Below, below);
    EXPECT_EQ(r.Bands[q].Above, above);
  }
  // No pause lasts two hours, so each day of the period has polls and a row of its own in both
  // results.
  ASSERT_EQ(r.Days.size(), days.size());
  size_t i = 0;
  for (const auto& [key, d] : days) {
    const TDayStats& got = r.Days[i++];
    // Takes the key apart again: 20261025 gives 2026, 10 and 25.
    EXPECT_EQ(got.Date, QDate(key / 10000, key / 100 % 100, key % 100));
    for (int q = 0; q < 3; ++q) {
      EXPECT_EQ(got.Measured[q], d.N[q]);
      EXPECT_DOUBLE_EQ(got.Min[q], d.Min[q]);
      EXPECT_DOUBLE_EQ(got.Max[q], d.Max[q]);
      EXPECT_NEAR(got.Mean[q], d.Sum[q] / d.N[q], 1e-9);
    }
  }
  // Row 0 is 10 October, so row 15 is the 25th, the day of 25 hours.
  EXPECT_EQ(r.Days[15].Date, QDate(2026, 10, 25));
  EXPECT_EQ(r.Days[15].LengthMs(), 25 * kHour);
}

// The largest swing of the period is the largest of its days, and the day named is that day,
// wherever it lies among the others.
TEST(ReportStatistics, TheLargestDailySwingIsTheLargestAndItsDay) {
  struct TCase {
    std::vector<double> Swings;  // per day, from 2026-12-01
    int Largest;
  };
  // The largest swing stands in the middle, first and last. In the fourth case 4.5 comes after 4
  // and before 4.25, so neither a smaller swing before it nor one close behind it may win.
  for (const TCase& c : {TCase{{5, 12, 3}, 1}, TCase{{12, 5, 3}, 0}, TCase{{3, 5, 12}, 2},
                         TCase{{4, 4.5, 0.5, 4.25}, 1}}) {
    std::vector<TPoll> polls;
    for (size_t d = 0; d < c.Swings.size(); ++d) {
      const int64_t noon = At(2026, 12, 1 + static_cast<int>(d), 12);
      // Humidity goes from 50 to 50 plus the swing, temperature from half the swing below 20 to
      // half above. For a swing of 12 that is 50 to 62 and 14 to 26, so both quantities must name
      // the same day.
      polls.push_back(P(noon, 50, 20 - c.Swings[d] / 2));
      polls.push_back(P(noon + kHour, 50 + c.Swings[d], 20 + c.Swings[d] / 2));
    }
    const auto r =
        Stats(At(2026, 12, 1), At(2026, 12, 1 + static_cast<int>(c.Swings.size())), polls);
    for (int q : {kRh, kT}) {
      EXPECT_DOUBLE_EQ(r.Quantity[q].LargestSwing, c.Swings[static_cast<size_t>(c.Largest)])
          << "case with the largest on day " << c.Largest;
      EXPECT_EQ(r.Quantity[q].LargestSwingDay, QDate(2026, 12, 1 + c.Largest));
    }
  }
}

// A stretch without a measured poll is listed from 5 s on: 5.0 s is, 4.5 s is not.
TEST(ReportStatistics, AGapOfFiveSecondsIsListedAndOneOfFourAndAHalfIsNot) {
  struct TCase {
    int64_t GapMs;  // from the end of one poll's 500 ms to the next poll
    bool Listed;
  };
  // 4999 ms shows that the limit is compared in milliseconds and not after rounding to seconds.
  for (const TCase& c :
       {TCase{5000, true}, TCase{4500, false}, TCase{4999, false}, TCase{5500, true}}) {
    const int64_t from = At(2026, 12, 1, 8);
    // The first poll covers the first 500 ms and the second the last 500 ms, so the gap is all
    // that is left unmeasured.
    std::vector<TPoll> polls = {P(from, 50), P(from + 500 + c.GapMs, 50)};
    const auto r = Stats(from, from + 1000 + c.GapMs, polls);
    const TQuantityStats& s = r.Quantity[kRh];
    EXPECT_EQ(s.Stretches.size(), c.Listed ? 1u : 0u) << c.GapMs;
    EXPECT_EQ(s.UnlistedStretches, c.Listed ? 0u : 1u) << c.GapMs;
    EXPECT_EQ(s.NotMeasuredMs, c.GapMs);
    // The EXPECT above does not stop the test when it fails, so the list is checked again before
    // its first entry is read.
    if (c.Listed && !s.Stretches.empty()) {
      EXPECT_EQ(s.Stretches[0].StartMs, from + 500);
      EXPECT_EQ(s.Stretches[0].LengthMs, c.GapMs);
    }
  }
}

// Values no probe of this kind can give are counted apart and kept out of every figure; the
// bounds themselves are values a probe gives.
TEST(ReportStatistics, ImplausibleValuesAreCountedApartAndKeptOutOfEveryFigure) {
  struct TCase {
    const char* What;
    double Rh, T, Dp;
    bool Implausible;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Still a finite number, so a test for infinity alone would let it through.
  const double huge = std::numeric_limits<double>::max() / 4;
  // The limits are 0 to 105 for humidity and -100 to 200 for temperature and dew point, with the
  // limits themselves allowed. An absent value is not an implausible one.
  for (const TCase& c : {
           TCase{"rh below 0", -0.1, 20, 10, true},
           TCase{"rh above 105", 105.1, 20, 10, true},
           TCase{"t below -100", 50, -100.5, 10, true},
           TCase{"t above 200", 50, 200.5, 10, true},
           TCase{"dp below -100", 50, 20, -101, true},
           TCase{"dp above 200", 50, 20, 1e160, true},
           TCase{"rh near the double's limit", huge, 20, 10, true},
           TCase{"an infinity", 50, -inf, 10, true},
           TCase{"rh 0 and t -100", 0, -100, 10, false},
           TCase{"rh 105 and dp 200", 105, 20, 200, false},
           TCase{"rh absent, t 200", kNo, 200, kNo, false},
       }) {
    const int64_t from = At(2026, 12, 1, 8);
    std::vector<TPoll> polls;
    // Twenty good polls that alternate between 40 and 41 give a mean of 40.5 and a deviation of
    // 0.5. A single bad poll let in would shift them.
    for (int i = 0; i < 20; ++i) polls.push_back(P(from + 500 * i, 40 + i % 2, 20, 10));
    // Near the double's limit more than once: a sum of them overflowed to an infinity.
    for (int i = 20; i < 24; ++i) polls.push_back(P(from + 500 * i, c.Rh, c.T, c.Dp));
    const auto r = Stats(from, from + 500 * 24, polls, {Band(TQuantity::Rh, 40, 60)});
    const TQuantityStats& rh = r.Quantity[kRh];
    if (c.Implausible) {
      EXPECT_EQ(r.ImplausiblePolls, 4u) << c.What;
      EXPECT_EQ(r.FirstImplausibleMs, from + 500 * 20) << c.What;
      EXPECT_EQ(r.LastImplausibleMs, from + 500 * 23) << c.What;
      // One bad value takes the whole poll out: where only the temperature is wrong, the humidity
      // of 50 in the same poll is dropped too, and the mean stays at 40.5. Such polls are left out
      // of Polls as well and appear only in their own count.
      EXPECT_EQ(r.Polls, 20u) << c.What;
      EXPECT_EQ(rh.Measured, 20u) << c.What;
      EXPECT_DOUBLE_EQ(rh.Mean, 40.5) << c.What;
      EXPECT_DOUBLE_EQ(rh.StdDev, 0.5) << c.What;
      EXPECT_DOUBLE_EQ(rh.Max, 41) << c.What;
      EXPECT_DOUBLE_EQ(r.Quantity[kT].Min, 20) << c.What;
      EXPECT_DOUBLE_EQ(r.Quantity[kDp].Max, 10) << c.What;
      EXPECT_EQ(r.Bands[0].Inside + r.Bands[0].Below + r.Bands[0].Above, 20u) << c.What;
      ASSERT_EQ(r.Days.size(), 1u) << c.What;
      EXPECT_DOUBLE_EQ(r.Days[0].Mean[kRh], 40.5) << c.What;
      EXPECT_EQ(r.Days[0].Polls, 20u) << c.What;
    } else {
      EXPECT_EQ(r.ImplausiblePolls, 0u) << c.What;
      EXPECT_EQ(r.Polls, 24u) << c.What;
    }
    for (int q = 0; q < 3; ++q) {
      if (r.Quantity[q].Measured == 0) continue;
      EXPECT_TRUE(std::isfinite(r.Quantity[q].Mean) && std::isfinite(r.Quantity[q].StdDev))
          << c.What;
    }
  }
}

// A year of ordinary polls (63 million) at values without an exact binary form, the first far
// from the rest: the mean and the standard deviation keep the digits of a closed form.
TEST(ReportStatistics, AYearOfPollsKeepsTheDigitsOfItsMeanAndDeviation) {
  const int64_t from = At(2026, 1, 1);
  const int64_t to = from + 365 * 24 * kHour;
  // Fed directly and not through Stats, which would need all 63 million polls in one vector first.
  TStatistics s(from, to, {}, Berlin());
  const double high = 0.1 + 0.02;
  const double low = 0.1;
  // The rest of the year stays near 0.1 and at 199.9. For humidity this one poll makes up more
  // than half of the variance, so it must not get lost among the small values that follow.
  s.Add(P(from, 100.0, -99.9, 10));
  uint64_t highs = 0;
  uint64_t lows = 0;
  for (int64_t t = from + 500; t < to; t += 500) {
    // Changes with each step of 500 ms, so high and low take turns. Both are counted, because the
    // closed form needs the exact numbers.
    const bool isHigh = (t / 500) % 2 == 0;
    (isHigh ? highs : lows) += 1;
    s.Add(P(t, isHigh ? high : low, 199.9, 10));
  }
  const auto r = s.Finish();
  const long double n = static_cast<long double>(highs + lows + 1);
  // Each distinct value times its count, in long double: a few operations where the running
  // figures take millions of steps, so hardly any rounding gathers here.
  const long double mean =
      (100.0L + highs * static_cast<long double>(high) + lows * static_cast<long double>(low)) / n;
  EXPECT_NEAR(r.Quantity[kRh].Mean, static_cast<double>(mean), 1e-12);
  const long double tMean = (-99.9L + (n - 1) * static_cast<long double>(199.9)) / n;
  EXPECT_NEAR(r.Quantity[kT].Mean, static_cast<double>(tMean), 1e-8);
  const auto sq = [&](long double v) { return (v - mean) * (v - mean); };
  // Divided by n, as for the deviation of a population in the tests above. The result is a
  // deviation of about 0.016.
  const long double var = (sq(100.0L) + highs * sq(high) + lows * sq(low)) / n;
  EXPECT_NEAR(r.Quantity[kRh].StdDev, static_cast<double>(std::sqrt(var)), 1e-12);
}

// Days without a poll of the period have no row of their own: each stretch of them is one row.
TEST(ReportStatistics, DaysWithoutAPollAreOneRowPerStretch) {
  const int64_t from = At(2026, 12, 1);
  const int64_t to = At(2027, 1, 1);
  // Polls on three days of December: the 3rd, the 20th and the 21st.
  const std::vector<TPoll> polls = {P(At(2026, 12, 3, 10), 50), P(At(2026, 12, 3, 11), 50),
                                    P(At(2026, 12, 20, 9), 50), P(At(2026, 12, 21, 9), 50)};
  const auto r = Stats(from, to, polls);
  struct TRow {
    QDate Date;
    int64_t Start, End;
    uint64_t Polls;
  };
  // Six rows stand for 31 days. The 4th to the 19th are one row that carries the date of its first
  // day, while the 20th and 21st, though neighbours, stay apart because each has a poll. The last
  // row runs to the end of the period.
  const TRow want[] = {
      {QDate(2026, 12, 1), from, At(2026, 12, 3), 0},
      {QDate(2026, 12, 3), At(2026, 12, 3), At(2026, 12, 4), 2},
      {QDate(2026, 12, 4), At(2026, 12, 4), At(2026, 12, 20), 0},
      {QDate(2026, 12, 20), At(2026, 12, 20), At(2026, 12, 21), 1},
      {QDate(2026, 12, 21), At(2026, 12, 21), At(2026, 12, 22), 1},
      {QDate(2026, 12, 22), At(2026, 12, 22), to, 0},
  };
  // Stops here if the number of rows differs, since the loop reads both lists with one index.
  ASSERT_EQ(r.Days.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(r.Days[i].Date, want[i].Date) << i;
    EXPECT_EQ(r.Days[i].StartMs, want[i].Start) << i;
    EXPECT_EQ(r.Days[i].EndMs, want[i].End) << i;
    EXPECT_EQ(r.Days[i].Polls, want[i].Polls) << i;
    EXPECT_EQ(r.Days[i].NoPolls(), want[i].Polls == 0) << i;
  }
}

}  // namespace
}  // namespace vx::report
