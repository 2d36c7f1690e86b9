/*
 * Sums up the climate's effect on a collection while polls stream past, without keeping the polls.
 * Add feeds the open day's accumulators, CloseDay reports them and folds them into the period's,
 * and Finish reads the period's. The mould index is the exception: it runs on across midnight in
 * one object, and its hours are dealt out to the days at the very end. A day that was not closed
 * before Finish is therefore missing from the period's sums.
 */
#include "report/PreservationFigures.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "report/ReportOptions.h"
#include "report/Statistics.h"

namespace vx::report {

std::optional<TPreservationOptions> ParseEmcBand(const QString& word) {
  static const QString kName = QStringLiteral("emc=");
  if (!word.startsWith(kName)) return std::nullopt;
  // The bounds are written as in every other band: the same parser reads them.
  const auto band = ParseBand(QStringLiteral("rh=") + word.mid(kName.size()));
  if (!band) return std::nullopt;
  TPreservationOptions o;
  o.EmcLower = band->Lower;
  o.EmcUpper = band->Upper;
  // Marks the range as the user's even where it equals the default 5 to 12.5.
  o.EmcGiven = true;
  return o;
}

void TPreservationFigures::TRunningSpread::Add(double v) {
  if (N == 0) {
    Min = Max = v;
  } else {
    Min = std::min(Min, v);
    Max = std::max(Max, v);
  }
  ++N;
  Sum += v;
}

void TPreservationFigures::TRunningSpread::Merge(const TRunningSpread& o) {
  // An empty side must not take part: its Min and Max of 0 are placeholders and would pull the
  // least value down to 0.
  if (o.N == 0) return;
  if (N == 0) {
    *this = o;
    return;
  }
  Min = std::min(Min, o.Min);
  Max = std::max(Max, o.Max);
  N += o.N;
  Sum += o.Sum;  // a day's sum each: a year is 366 terms
}

TSpread TPreservationFigures::TRunningSpread::Spread() const {
  TSpread s;
  s.N = N;
  // Without values the spread keeps its absent defaults, and the division by N is not reached.
  if (N == 0) return s;
  s.Min = Min;
  s.Max = Max;
  s.Mean = Sum / static_cast<double>(N);
  return s;
}

TPreservationFigures::TPreservationFigures(const TPreservationOptions& options)
    : options_(options), temperatures_(kTemperatures), mould_(options.MouldClass) {}

// A direct-mapped cache: two temperatures that share a slot evict each other, which costs time but
// not correctness. The reference holds only until the next call, which may overwrite the slot.
const TPreservationFigures::TAtTemperature& TPreservationFigures::At(double celsius) {
  const auto bits = std::bit_cast<uint64_t>(celsius);
  // Fibonacci hashing: the product's high bits mix all of the value's bits.
  const size_t slot = static_cast<size_t>((bits * 0x9E3779B97F4A7C15ULL) >> 52) % kTemperatures;
  // The shift by 52 leaves 12 bits, 0 to 4095, which is just the table's size; a larger table
  // would need a smaller shift to be used in full.
  TAtTemperature& e = temperatures_[slot];
  if (!e.Used || e.Bits != bits) {
    e = TAtTemperature{bits, true, preservation::TDecayAtTemperature(celsius),
                       preservation::TWoodAtTemperature(celsius),
                       preservation::TVapourAtTemperature(celsius)};
  }
  return e;
}

void TPreservationFigures::Add(const logread::TPoll& poll) {
  const double rh = poll.Get(logread::TQuantity::Rh);
  const double t = poll.Get(logread::TQuantity::Temperature);
  if (std::isnan(rh) || std::isnan(t)) {
    // The poll is still handed to the index without values, so that it is counted as left out; the
    // other figures do not see it.
    day_.Twpi.Add(std::nullopt, std::nullopt);
    return;
  }
  const TAtTemperature& at = At(t);
  day_.Twpi.AddRate(at.Decay.RatePerYear(rh));
  if (const auto emc = at.Wood.EmcPercent(rh)) {
    day_.Emc.Add(*emc);
    // A value on a bound is inside, as in every band.
    if (*emc < options_.EmcLower) {
      ++day_.EmcBelow;
    } else if (*emc > options_.EmcUpper) {
      ++day_.EmcAbove;
    }
  } else {
    // Counted apart, so that a poll the wood model cannot judge is neither below nor above the
    // range.
    ++day_.EmcOutOfRange;
  }
  if (const auto ah = at.Vapour.GramsPerCubicMetre(rh)) day_.Ah.Add(*ah);
  mould_.Add(poll.InstantMs, t, rh);
}

TPreservationDay TPreservationFigures::CloseDay() {
  TPreservationDay d;
  if (const auto years = day_.Twpi.Years()) d.TwpiYears = *years;
  d.TwpiCounted = day_.Twpi.Counted();
  d.TwpiLeftOut = day_.Twpi.LeftOut();
  d.Emc = day_.Emc.Spread();
  d.EmcBelow = day_.EmcBelow;
  d.EmcAbove = day_.EmcAbove;
  d.Ah = day_.Ah.Spread();

  // The merge has to come before day_ is reset, or the day would be lost to the period.
  period_.Twpi.Merge(day_.Twpi);
  period_.Emc.Merge(day_.Emc);
  period_.Ah.Merge(day_.Ah);
  period_.EmcBelow += day_.EmcBelow;
  period_.EmcAbove += day_.EmcAbove;
  period_.EmcOutOfRange += day_.EmcOutOfRange;
  day_ = TDay{};
  return d;
}

TPreservationResult TPreservationFigures::Finish(std::vector<TDayStats>& days) {
  // Closes the mould index's last hour before any of its figures are read.
  mould_.Finish();
  TPreservationResult r;
  r.Options = options_;
  r.MouldClassName = mould_.Index().Class().Name;
  if (const auto years = period_.Twpi.Years()) r.TwpiYears = *years;
  r.TwpiCounted = period_.Twpi.Counted();
  r.TwpiLeftOut = period_.Twpi.LeftOut();
  r.Emc = period_.Emc.Spread();
  r.EmcBelow = period_.EmcBelow;
  r.EmcAbove = period_.EmcAbove;
  r.EmcOutOfRange = period_.EmcOutOfRange;
  r.Ah = period_.Ah.Spread();
  const preservation::TMouldIndex& index = mould_.Index();
  r.MouldMax = index.Maximum();
  r.MouldHours = index.Hours();
  r.MouldHoursAtOrAbove1 = index.HoursAtOrAbove1();
  r.MouldGrowthHours = index.GrowthHours();
  r.MouldGapHours = index.GapHours();
  for (const auto& s : mould_.GrowthStretches()) r.GrowthStretches.push_back({s.StartMs, s.Hours});
  // Stable, so that equal lengths stay in their order: 5 h, 9 h, 5 h becomes 9 h, then the two of
  // 5 h as they came.
  std::stable_sort(
      r.GrowthStretches.begin(), r.GrowthStretches.end(),
      [](const TGrowthStretch& a, const TGrowthStretch& b) { return a.Hours > b.Hours; });

  // Each worked hour to the day its start falls in (the first day takes the hour the period
  // begins in); both run in time order.
  size_t day = 0;
  // The day index only moves forward, so one pass serves all days. EndMs is exclusive: an hour
  // that starts exactly at midnight belongs to the new day, and one that starts at 23:00 to the
  // old. Hours after the last day's end stay with the last day.
  for (const auto& hour : mould_.Hours()) {
    while (day + 1 < days.size() && hour.StartMs >= days[day].EndMs) ++day;
    if (day >= days.size()) break;
    TPreservationDay& d = days[day].Preservation;
    // The day's maximum starts absent, so the first hour sets it; a day that no hour starts in
    // keeps no value.
    d.MouldMax = std::isnan(d.MouldMax) ? hour.Index : std::max(d.MouldMax, hour.Index);
    if (hour.Index >= 1) ++d.MouldHoursAtOrAbove1;
  }
  return r;
}

}  // namespace vx::report
