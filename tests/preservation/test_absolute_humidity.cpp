#include <gtest/gtest.h>

#include "preservation/AbsoluteHumidity.h"

namespace vx::preservation {
namespace {

// Saturation vapour pressures over water (IAPWS-95, as tabulated in the WMO guide): the Magnus
// form keeps within 0.5 % of them over its range.
TEST(AbsoluteHumidity, FollowsTheSaturationPressuresOfWater) {
  struct TCase {
    double Celsius, Hpa;
  };
  for (const TCase c : {TCase{-20, 1.2540}, TCase{0, 6.1121}, TCase{10, 12.282}, TCase{20, 23.392},
                        TCase{30, 42.467}, TCase{50, 123.52}}) {
    EXPECT_NEAR(SaturationVapourPressureHpa(c.Celsius), c.Hpa, c.Hpa * 0.005) << c.Celsius;
  }
}

TEST(AbsoluteHumidity, IsTheVapoursMassPerCubicMetre) {
  // 20 °C, 50 %: e = 11.66 hPa; 216.68 · 11.66 / 293.15 = 8.62 g/m³.
  EXPECT_NEAR(*AbsoluteHumidityGramsPerCubicMetre(20, 50), 8.62, 0.005);
  // Saturated air at 0 °C holds 4.85 g/m³.
  EXPECT_NEAR(*AbsoluteHumidityGramsPerCubicMetre(0, 100), 4.85, 0.005);
  EXPECT_DOUBLE_EQ(*AbsoluteHumidityGramsPerCubicMetre(20, 0), 0);
  EXPECT_FALSE(AbsoluteHumidityGramsPerCubicMetre(-46, 50).has_value());
  EXPECT_FALSE(AbsoluteHumidityGramsPerCubicMetre(61, 50).has_value());
  EXPECT_FALSE(AbsoluteHumidityGramsPerCubicMetre(20, 101).has_value());
}

}  // namespace
}  // namespace vx::preservation
