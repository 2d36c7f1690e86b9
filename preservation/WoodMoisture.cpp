#include "preservation/WoodMoisture.h"

namespace vx::preservation {

namespace {
// Table 4-2's first and last rows (30 °F and 210 °F) and its last column (98 %).
constexpr double kLowestCelsius = (30.0 - 32) * 5 / 9;
constexpr double kHighestCelsius = (210.0 - 32) * 5 / 9;
constexpr double kHighestRh = 98;
}  // namespace

std::optional<double> WoodEmcPercent(double celsius, double rhPercent) {
  if (!(celsius >= kLowestCelsius && celsius <= kHighestCelsius) ||
      !(rhPercent >= 0 && rhPercent <= kHighestRh)) {
    return std::nullopt;
  }
  const double t = celsius;
  const double h = rhPercent / 100;
  const double w = 349 + 1.29 * t + 0.0135 * t * t;
  const double k = 0.805 + 0.000736 * t - 0.00000273 * t * t;
  const double k1 = 6.27 - 0.00938 * t - 0.000303 * t * t;
  const double k2 = 1.91 + 0.0407 * t - 0.000293 * t * t;
  const double kh = k * h;
  const double kh2 = kh * kh;
  return 1800 / w * (kh / (1 - kh) + (k1 * kh + 2 * k1 * k2 * kh2) / (1 + k1 * kh + k1 * k2 * kh2));
}

}  // namespace vx::preservation
