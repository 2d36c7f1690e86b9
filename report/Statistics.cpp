/*
 * Computes a period's figures in one pass over polls that must arrive in time order. Add drops
 * polls outside the period, counts implausible ones apart, then feeds the rest to the day rows,
 * the running totals per quantity and the excursions per band. Day rows follow one another without
 * a gap, since daysToMs_ marks where the last one ended. Finish closes whatever is still open,
 * derives the shares and deviations, and hands the result over, so it must be the last call.
 */
#include "report/Statistics.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <optional>

namespace vx::report {

namespace {

int64_t MidnightMs(const QDate& date, const QTimeZone& zone) {
  return QDateTime(date, QTime(0, 0), zone).toMSecsSinceEpoch();
}

QDate LocalDate(int64_t ms, const QTimeZone& zone) {
  return QDateTime::fromMSecsSinceEpoch(ms, zone).date();
}

double Clamp01(double v) {
  return std::clamp(v, 0.0, 1.0);
}

bool Outside(double v, double lowest, double highest) {
  return !std::isnan(v) && !(v >= lowest && v <= highest);  // infinities too
}

}  // namespace

bool Implausible(const TPoll& poll) {
  return Outside(poll.Value[0], kLowestHumidity, kHighestHumidity) ||
         Outside(poll.Value[1], kLowestTemperature, kHighestTemperature) ||
         Outside(poll.Value[2], kLowestTemperature, kHighestTemperature);
}

double TBandStats::Share(uint64_t polls) const {
  const uint64_t all = Inside + Below + Above;
  return all == 0 ? 0.0 : static_cast<double>(polls) / static_cast<double>(all);
}

TStatistics::TStatistics(int64_t fromMs, int64_t toMs, const std::vector<TBand>& bands,
                         const QTimeZone& zone, const TPreservationOptions& preservation)
    : zone_(zone), preservation_(preservation) {
  r_.FromMs = fromMs;
  // A reversed period becomes an empty one, and Add then ignores every poll.
  r_.ToMs = std::max(fromMs, toMs);
  for (const TBand& b : bands) {
    TBandStats stats;
    stats.Band = b;
    r_.Bands.push_back(std::move(stats));
  }
  open_.resize(r_.Bands.size());
  // Coverage starts at the period's start, so the time before a quantity's first value counts as
  // not measured.
  for (TRunning& run : run_) run.CoveredToMs = fromMs;
  daysToMs_ = r_.FromMs;
}

void TStatistics::NotMeasured(int q, int64_t fromMs, int64_t toMs) {
  if (toMs <= fromMs) return;
  TQuantityStats& s = r_.Quantity[q];
  const int64_t length = toMs - fromMs;
  s.NotMeasuredMs += length;
  if (length >= kListedStretchMs) {
    s.Stretches.push_back({fromMs, length});
  } else {
    ++s.UnlistedStretches;
    s.UnlistedMs += length;
  }
}

void TStatistics::CloseExcursion(size_t band, bool atEnd) {
  TOpenExcursion& o = open_[band];
  if (!o.Open) return;
  o.Open = false;
  o.E.EndMs = std::min(o.LastMs + kPollMs, r_.ToMs);
  // An end shortly before the period's end still counts as reaching it: a last outside poll 3 s
  // before gives a remainder of 2,500 ms, below the 5,000 ms limit.
  o.E.ToPeriodEnd = atEnd && r_.ToMs - o.E.EndMs < kListedStretchMs;
  TBandStats& b = r_.Bands[band];
  if (o.E.DurationMs() >= kListedExcursionMs) {
    b.Excursions.push_back(o.E);
  } else {
    ++b.ShortExcursions;
    b.ShortExcursionMs += o.E.DurationMs();
  }
}

void TStatistics::CloseDay() {
  if (!inDay_) return;
  for (int q = 0; q < kQuantities; ++q) {
    if (day_.Measured[q] > 0) {
      day_.Mean[q] = (dayRun_.Sum[q] + dayRun_.Carry[q]) / static_cast<double>(day_.Measured[q]);
    }
  }
  const int64_t length = day_.LengthMs();
  // Polls closer together than 500 ms would give more than the whole: 3 polls in a day clipped to
  // 1,000 ms make 1.5, clamped to 1.
  day_.MeasuredShare =
      length > 0 ? Clamp01(static_cast<double>(day_.AnyMeasured * kPollMs) / length) : 0.0;
  day_.Preservation = preservation_.CloseDay();
  r_.Days.push_back(day_);
  daysToMs_ = day_.EndMs;
  inDay_ = false;
}

// One row for the whole stretch without a poll, however many days it spans.
void TStatistics::NoPollsUntil(int64_t endMs) {
  // Nothing to fill when one day with polls directly follows another.
  if (endMs <= daysToMs_) return;
  TDayStats none;
  none.Date = LocalDate(daysToMs_, zone_);
  none.StartMs = daysToMs_;
  none.EndMs = endMs;
  none.Bands.resize(r_.Bands.size());
  r_.Days.push_back(std::move(none));
  daysToMs_ = endMs;
}

void TStatistics::EnterDay(int64_t instantMs) {
  // Usually the poll belongs to the open day; a new day costs one time-zone look-up.
  CloseDay();
  const QDate date = LocalDate(instantMs, zone_);
  const int64_t start = std::max(MidnightMs(date, zone_), r_.FromMs);
  NoPollsUntil(start);
  day_ = TDayStats{};
  dayRun_ = TDayRunning{};
  day_.Date = date;
  day_.Bands.resize(r_.Bands.size());
  day_.StartMs = start;
  // The next date's midnight, not 24 hours on: a day on which the clocks change has another
  // length.
  day_.EndMs = std::min(MidnightMs(date.addDays(1), zone_), r_.ToMs);
  inDay_ = true;
}

void TStatistics::Add(const TPoll& poll) {
  const int64_t t = poll.InstantMs;
  if (t < r_.FromMs || t >= r_.ToMs) return;
  // Returns before a day is entered or coverage moves, so the time of such a poll ends up as not
  // measured.
  if (Implausible(poll)) {
    if (r_.ImplausiblePolls++ == 0) r_.FirstImplausibleMs = t;
    r_.LastImplausibleMs = t;
    return;
  }
  ++r_.Polls;
  if (!inDay_ || t >= day_.EndMs) EnterDay(t);  // only when a day may end: a poll's cost counts
  ++day_.Polls;
  preservation_.Add(poll);
  if (poll.Empty()) {
    ++r_.EmptyPolls;
    return;
  }
  ++day_.AnyMeasured;
  for (int q = 0; q < kQuantities; ++q) {
    const double v = poll.Value[q];
    if (std::isnan(v)) continue;
    TRunning& run = run_[q];
    TQuantityStats& s = r_.Quantity[q];
    // Values at 0 and 700 ms leave a stretch of 200 ms, as the first covers only up to 500.
    if (t > run.CoveredToMs) NotMeasured(q, run.CoveredToMs, t);
    run.CoveredToMs = std::max(run.CoveredToMs, std::min(t + kPollMs, r_.ToMs));
    if (run.N == 0) {
      s.Min = s.Max = v;
      s.MinAtMs = s.MaxAtMs = t;
    } else if (v < s.Min) {
      s.Min = v;
      s.MinAtMs = t;
    } else if (v > s.Max) {
      s.Max = v;
      s.MaxAtMs = t;
    }
    ++run.N;
    // Welford's step needs the deviation from the old mean times that from the new one. For 2 then
    // 4: d is 2, the mean becomes 3, M2 grows by 2 * 1, and Finish gets the deviation sqrt(2 / 2)
    // = 1.
    const double d = v - run.Mean;
    run.Mean += d / static_cast<double>(run.N);
    run.M2 += d * (v - run.Mean);

    if (day_.Measured[q] == 0) {
      day_.Min[q] = day_.Max[q] = v;
    } else {
      day_.Min[q] = std::min(day_.Min[q], v);
      day_.Max[q] = std::max(day_.Max[q], v);
    }
    ++day_.Measured[q];
    const double sum = dayRun_.Sum[q] + v;
    // Recovers what the addition rounded away, starting from the larger operand: 1e16 + 1 stays
    // 1e16, and the 1 goes to Carry. CloseDay adds it back.
    dayRun_.Carry[q] += std::abs(dayRun_.Sum[q]) >= std::abs(v) ? (dayRun_.Sum[q] - sum) + v
                                                                : (v - sum) + dayRun_.Sum[q];
    dayRun_.Sum[q] = sum;
  }

  for (size_t i = 0; i < r_.Bands.size(); ++i) {
    TBandStats& b = r_.Bands[i];
    const int q = static_cast<int>(b.Band.Quantity);
    const double v = poll.Value[q];
    // A missing value leaves an open excursion open; only the length of the gap, checked at the
    // next value, can end it.
    if (std::isnan(v)) continue;
    TOpenExcursion& o = open_[i];
    // A listed gap ends an excursion: what happened in it is unknown.
    if (o.Open && t - (o.LastMs + kPollMs) >= kListedStretchMs) CloseExcursion(i, false);
    std::optional<TSide> side;
    if (!std::isnan(b.Band.Lower) && v < b.Band.Lower) {
      side = TSide::Below;
      ++b.Below;
      ++day_.Bands[i].Below;
    } else if (!std::isnan(b.Band.Upper) && v > b.Band.Upper) {
      side = TSide::Above;
      ++b.Above;
      ++day_.Bands[i].Above;
    } else {
      ++b.Inside;
      ++day_.Bands[i].Inside;
    }
    // A jump from below to above closes one excursion and opens another within the same poll.
    if (o.Open && (!side || *side != o.E.Side)) CloseExcursion(i, false);
    if (!side) continue;
    if (!o.Open) {
      o.Open = true;
      o.E = TExcursion{};
      o.E.Side = *side;
      o.E.StartMs = t;
      o.E.Extreme = v;
      // Outside from the first poll of the period, with no listed gap before it.
      o.E.FromPeriodStart = run_[q].N == 1 && t - r_.FromMs < kListedStretchMs;
    } else {
      o.E.Extreme = *side == TSide::Below ? std::min(o.E.Extreme, v) : std::max(o.E.Extreme, v);
    }
    o.LastMs = t;
  }
}

TStatisticsResult TStatistics::Finish() {
  for (size_t i = 0; i < open_.size(); ++i) CloseExcursion(i, true);
  // The days without a poll up to the period's end: one row.
  CloseDay();
  NoPollsUntil(r_.ToMs);
  // Needs the finished day rows, so it comes after CloseDay and NoPollsUntil.
  r_.Preservation = preservation_.Finish(r_.Days);
  const int64_t period = r_.ToMs - r_.FromMs;
  for (int q = 0; q < kQuantities; ++q) {
    TRunning& run = run_[q];
    TQuantityStats& s = r_.Quantity[q];
    // The tail after the last value; for a quantity never measured, the whole period.
    NotMeasured(q, run.CoveredToMs, r_.ToMs);
    s.Measured = run.N;
    s.MeasuredMs = static_cast<int64_t>(run.N) * kPollMs;
    s.MeasuredShare = period > 0 ? Clamp01(static_cast<double>(s.MeasuredMs) / period) : 0.0;
    if (run.N > 0) {
      const auto n = static_cast<double>(run.N);
      s.Mean = run.Mean;
      s.StdDev = std::sqrt(std::max(0.0, run.M2 / n));
    }
    for (const TDayStats& d : r_.Days) {
      if (d.Measured[q] == 0) continue;
      // The first measured day is taken without comparing, as LargestSwing is still NaN; on a tie
      // the earlier day stays.
      if (!s.LargestSwingDay.isValid() || d.Swing(q) > s.LargestSwing) {
        s.LargestSwing = d.Swing(q);
        s.LargestSwingDay = d.Date;
      }
    }
  }
  return std::move(r_);
}

}  // namespace vx::report
