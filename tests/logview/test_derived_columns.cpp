// A column's bound of PI or EMC from its extremes of T and RH holds every value the column's
// polls can have: both figures are monotonic in each over their formulas' whole range.
#include <gtest/gtest.h>

#include <cmath>

#include "logview/DerivedColumns.h"

namespace vx {
namespace {

TEnvelopeColumn ColumnOf(double t0, double t1, double rh0, double rh1) {
  TEnvelopeColumn column;
  column.Values[static_cast<std::size_t>(TQuantity::Temperature)] = {t0, (t0 + t1) / 2, t1, 10};
  column.Values[static_cast<std::size_t>(TQuantity::Humidity)] = {rh0, (rh0 + rh1) / 2, rh1, 10};
  return column;
}

TEST(DerivedBound, HoldsEveryValueInTheColumnsRectangle) {
  struct TCase {
    const char* what;
    double t0, t1, rh0, rh1;
  };
  const TCase cases[] = {
      {"a room", 18, 24, 35, 60},
      {"cold and dry", -30, 2, 1, 12},
      {"warm and damp", 30, 45, 80, 97},
      {"EMC's whole table", -1.1, 98.9, 0, 98},
      {"PI's whole range", -40, 80, 0.5, 100},
      {"reaching out of both ranges", -60, 120, 0, 100},
  };
  for (const TDerived derived : {TDerived::PreservationIndex, TDerived::WoodEmc}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (derived == TDerived::WoodEmc ? " EMC" : " PI"));
      const TDerivedColumn bound = DerivedBound(derived, ColumnOf(c.t0, c.t1, c.rh0, c.rh1));
      ASSERT_EQ(bound.Kind, TDerivedColumn::TKind::Bound);
      constexpr int kSteps = 60;
      for (int i = 0; i <= kSteps; ++i) {
        for (int j = 0; j <= kSteps; ++j) {
          const double t = c.t0 + (c.t1 - c.t0) * i / kSteps;
          const double rh = c.rh0 + (c.rh1 - c.rh0) * j / kSteps;
          const std::optional<double> v = DerivedOf(derived, t, rh);
          if (!v) continue;
          ASSERT_GE(*v, bound.Min) << t << " °C " << rh << " %RH";
          ASSERT_LE(*v, bound.Max) << t << " °C " << rh << " %RH";
        }
      }
    }
  }
}

TEST(DerivedBound, IsTightAtTheCornersAndOpenWhereTheIndexIs) {
  // PI is reached at the warm, damp corner and the cool, dry one.
  const TDerivedColumn pi = DerivedBound(TDerived::PreservationIndex, ColumnOf(18, 22, 40, 55));
  EXPECT_NEAR(pi.Min, *DerivedOf(TDerived::PreservationIndex, 22, 55), 1e-3);
  EXPECT_NEAR(pi.Max, *DerivedOf(TDerived::PreservationIndex, 18, 40), 1e-3);
  // At 0 %RH the form's life is infinite: open above.
  EXPECT_TRUE(std::isinf(DerivedBound(TDerived::PreservationIndex, ColumnOf(18, 22, 0, 10)).Max));
  // No poll can have a value: nothing to draw, not a band.
  EXPECT_EQ(DerivedBound(TDerived::WoodEmc, ColumnOf(-20, -5, 30, 50)).Kind,
            TDerivedColumn::TKind::None);
  EXPECT_EQ(DerivedBound(TDerived::PreservationIndex, TEnvelopeColumn{}).Kind,
            TDerivedColumn::TKind::None);
}

}  // namespace
}  // namespace vx
