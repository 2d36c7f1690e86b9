/*
 * Computes wood's equilibrium moisture in two steps: the constructor fixes the
 * temperature-dependent coefficients, and EmcPercent applies them to a humidity.
 */
#include "preservation/WoodMoisture.h"

namespace vx::preservation {

namespace {
// Table 4-2's first and last rows (30 °F and 210 °F) and its last column (98 %).
constexpr double kLowestCelsius = (30.0 - 32) * 5 / 9;
constexpr double kHighestCelsius = (210.0 - 32) * 5 / 9;
constexpr double kHighestRh = 98;
}  // namespace

TWoodAtTemperature::TWoodAtTemperature(double celsius)
    : InRange_(celsius >= kLowestCelsius && celsius <= kHighestCelsius) {
  const double t = celsius;
  // This quadratic has no real root and stays positive, so the division below is sound even for a
  // temperature that EmcPercent will refuse.
  const double w = 349 + 1.29 * t + 0.0135 * t * t;
  Scale_ = 1800 / w;
  K_ = 0.805 + 0.000736 * t - 0.00000273 * t * t;
  K1_ = 6.27 - 0.00938 * t - 0.000303 * t * t;
  K2_ = 1.91 + 0.0407 * t - 0.000293 * t * t;
}

std::optional<double> TWoodAtTemperature::EmcPercent(double rhPercent) const {
  if (!InRange_ || !(rhPercent >= 0 && rhPercent <= kHighestRh)) return std::nullopt;
  const double h = rhPercent / 100;
  const double kh = K_ * h;
  const double kh2 = kh * kh;
  // At 20 °C and 50 %RH: Scale_ is about 4.73 and kh 0.409, the two fractions come to 0.693 and
  // 1.265, and the result is about 9.3 %.
  return Scale_ *
         (kh / (1 - kh) + (K1_ * kh + 2 * K1_ * K2_ * kh2) / (1 + K1_ * kh + K1_ * K2_ * kh2));
}

std::optional<double> WoodEmcPercent(double celsius, double rhPercent) {
  return TWoodAtTemperature(celsius).EmcPercent(rhPercent);
}

}  // namespace vx::preservation
