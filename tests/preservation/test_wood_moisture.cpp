#include <gtest/gtest.h>

#include <cmath>

#include "preservation/WoodMoisture.h"

namespace vx::preservation {
namespace {

// The Wood Handbook's table 4-2 at 70 °F, as the formula's coefficients must reproduce it.
TEST(WoodEmc, ReproducesTheHandbooksTable) {
  const double seventyF = (70.0 - 32) * 5 / 9;
  struct TCase {
    double Rh, Percent;
  };
  for (const TCase c : {TCase{30, 6.2}, TCase{50, 9.2}, TCase{80, 16.0}}) {
    const auto emc = WoodEmcPercent(seventyF, c.Rh);
    ASSERT_TRUE(emc.has_value()) << c.Rh;
    EXPECT_NEAR(*emc, c.Percent, 0.05) << c.Rh << " %RH";
  }
  EXPECT_DOUBLE_EQ(*WoodEmcPercent(20, 0), 0);
  // Wood takes up more water the damper the air, less the warmer it is.
  EXPECT_LT(*WoodEmcPercent(20, 40), *WoodEmcPercent(20, 60));
  EXPECT_GT(*WoodEmcPercent(5, 60), *WoodEmcPercent(35, 60));
}

TEST(WoodEmc, IsAbsentOutsideTheTablesRange) {
  struct TCase {
    double Celsius, Rh;
  };
  for (const TCase c : {TCase{-5, 50}, TCase{-1.2, 50}, TCase{99.5, 50}, TCase{20, 98.5},
                        TCase{20, -0.1}, TCase{std::nan(""), 50}}) {
    EXPECT_FALSE(WoodEmcPercent(c.Celsius, c.Rh).has_value()) << c.Celsius << " °C " << c.Rh;
  }
  EXPECT_TRUE(WoodEmcPercent(-1.1, 50).has_value());
  EXPECT_TRUE(WoodEmcPercent(20, 98).has_value());
}

}  // namespace
}  // namespace vx::preservation
