#pragma once
// The preservation index and wood's EMC over the chart's columns. Where the polls of a column are
// in hand its min and max are exact; where only the column's separate extremes of temperature
// and humidity are known, the figure's range over the rectangle they span is a true bound of
// every poll's value (PI falls with T and with RH, so its corners bound it; EMC rises with RH and
// is searched along T): never a min or max the polls may not have.

#include <cstdint>
#include <optional>
#include <vector>

#include "logview/LogSource.h"

namespace vx {

enum class TDerived { PreservationIndex, WoodEmc };

// The figure of one poll; absent outside its formula's range.
std::optional<double> DerivedOf(TDerived derived, double celsius, double rhPercent);

struct TDerivedColumn {
  enum class TKind {
    None,   // no poll of the column has the figure: a gap
    Exact,  // Min and Max of the polls' own values
    Bound,  // every poll's value lies in [Min, Max]; Max may be +infinity (PI as RH nears 0)
  };
  TKind Kind = TKind::None;
  double Min = 0;
  double Max = 0;
};

// Bounds from a column's extremes of T and RH (the figure's formula range taken into account:
// polls outside it have no value and are left out). None when no poll can have a value.
TDerivedColumn DerivedBound(TDerived derived, const TEnvelopeColumn& column);

// One entry per column of `envelope` (the columns between consecutive `edges`): exact where
// `polls` (time order) hold as many polls with T and with RH in the column as the envelope
// counts, else bounded.
std::vector<TDerivedColumn> DerivedColumns(TDerived derived, const std::vector<std::int64_t>& edges,
                                           const std::vector<TEnvelopeColumn>& envelope,
                                           const std::vector<TLogPoll>& polls);

}  // namespace vx
