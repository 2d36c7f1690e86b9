#include "logview/DerivedColumns.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/format/ColumnGrid.h"
#include "preservation/PreservationIndex.h"
#include "preservation/WoodMoisture.h"

namespace vx {
namespace {

constexpr auto kHumidity = static_cast<std::size_t>(TQuantity::Humidity);
constexpr auto kTemperature = static_cast<std::size_t>(TQuantity::Temperature);
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The formulas' ranges (preservation/): PI for -40 … 80 °C and 0 < RH ≤ 100; EMC for
// -1.1 … 98.9 °C (30 … 210 °F) and 0 … 98 %RH.
struct TDomain {
  double LowT, HighT, LowRh, HighRh;
};
TDomain DomainOf(TDerived derived) {
  if (derived == TDerived::PreservationIndex) return {-40, 80, 0, 100};
  return {(30.0 - 32) * 5 / 9, (210.0 - 32) * 5 / 9, 0, 98};
}

// Wood EMC's steepest change with temperature over the table's range is 0.126 %/°C (at 98.9 °C
// and 98 %RH, found on a grid of 0.05 °C and 1 %RH); taken as twice that.
constexpr double kEmcPerCelsius = 0.25;
constexpr int kEmcTSteps = 32;

// The summaries keep their extremes as floats: widened by more than a float's rounding, so that
// the bound holds for the doubles the polls had.
double Lower(double v) {
  return v - std::abs(v) * 1e-6 - 1e-9;
}
double Upper(double v) {
  return v + std::abs(v) * 1e-6 + 1e-9;
}

}  // namespace

std::optional<double> DerivedOf(TDerived derived, double celsius, double rhPercent) {
  return derived == TDerived::PreservationIndex
             ? preservation::PreservationIndexYears(celsius, rhPercent)
             : preservation::WoodEmcPercent(celsius, rhPercent);
}

TDerivedColumn DerivedBound(TDerived derived, const TEnvelopeColumn& column) {
  const TColumnValues& t = column.Values[kTemperature];
  const TColumnValues& rh = column.Values[kHumidity];
  if (t.Count == 0 || rh.Count == 0) return {};
  const TDomain d = DomainOf(derived);
  // The rectangle of the column's polls, within the formula's range.
  const double t0 = std::max(Lower(t.Min), d.LowT);
  const double t1 = std::min(Upper(t.Max), d.HighT);
  const double rh0 = std::max(Lower(rh.Min), d.LowRh);
  const double rh1 = std::min(Upper(rh.Max), d.HighRh);
  if (t0 > t1 || rh0 > rh1) return {};
  TDerivedColumn out;
  out.Kind = TDerivedColumn::TKind::Bound;
  if (derived == TDerived::PreservationIndex) {
    // Lowest in the warm, damp corner, highest in the cool, dry one; at 0 %RH the form's life is
    // infinite, so a column that reaches it is open above.
    out.Min = preservation::PreservationIndexYears(t1, rh1).value_or(0);
    out.Max =
        rh0 > 0 ? preservation::PreservationIndexYears(t0, rh0).value_or(kInfinity) : kInfinity;
  } else {
    // EMC rises with RH (each term of the model does), but in T it is not monotonic everywhere
    // (a shallow maximum near 0 °C at low humidity): the T edge is searched on a grid and
    // widened by the most EMC can change between its points.
    double lo = kInfinity;
    double hi = -kInfinity;
    for (int i = 0; i <= kEmcTSteps; ++i) {
      const double t = i == kEmcTSteps ? t1 : t0 + (t1 - t0) * i / kEmcTSteps;
      lo = std::min(lo, preservation::WoodEmcPercent(t, rh0).value_or(kInfinity));
      hi = std::max(hi, preservation::WoodEmcPercent(t, rh1).value_or(-kInfinity));
    }
    const double margin = kEmcPerCelsius * (t1 - t0) / kEmcTSteps / 2;
    out.Min = std::max(0.0, lo - margin);
    out.Max = hi + margin;
  }
  return out;
}

std::vector<TDerivedColumn> DerivedColumns(TDerived derived, const std::vector<std::int64_t>& edges,
                                           const std::vector<TEnvelopeColumn>& envelope,
                                           const std::vector<TLogPoll>& polls) {
  std::vector<TDerivedColumn> out(envelope.size());
  struct TFromPolls {
    std::uint32_t T = 0;
    std::uint32_t Rh = 0;
    std::uint32_t Valued = 0;
    double Min = 0;
    double Max = 0;
  };
  std::vector<TFromPolls> seen(envelope.size());
  for (const TLogPoll& poll : polls) {
    const int c = ColumnOfInstant(edges, poll.InstantMs);
    if (c < 0 || c >= static_cast<int>(seen.size())) continue;
    TFromPolls& s = seen[static_cast<std::size_t>(c)];
    const auto& t = poll.Values[kTemperature];
    const auto& rh = poll.Values[kHumidity];
    s.T += t ? 1 : 0;
    s.Rh += rh ? 1 : 0;
    if (!t || !rh) continue;
    const std::optional<double> v = DerivedOf(derived, *t, *rh);
    if (!v) continue;
    s.Min = s.Valued == 0 ? *v : std::min(s.Min, *v);
    s.Max = s.Valued == 0 ? *v : std::max(s.Max, *v);
    ++s.Valued;
  }
  for (std::size_t c = 0; c < out.size(); ++c) {
    const TEnvelopeColumn& column = envelope[c];
    const TFromPolls& s = seen[c];
    const bool whole = s.T == column.Values[kTemperature].Count &&
                       s.Rh == column.Values[kHumidity].Count && (s.T > 0 || s.Rh > 0);
    if (!whole) {
      out[c] = DerivedBound(derived, column);
    } else if (s.Valued > 0) {
      out[c] = {TDerivedColumn::TKind::Exact, s.Min, s.Max};
    }
  }
  return out;
}

}  // namespace vx
