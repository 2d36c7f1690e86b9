/*
 * Works out the grams of water vapour in a cubic metre of air from saturation pressure and the gas
 * law; the free function goes through a temporary TVapourAtTemperature, so both routes share one
 * range check.
 */
#include "preservation/AbsoluteHumidity.h"

#include <cmath>

namespace vx::preservation {

namespace {
// M_w / R · 100 (hPa to Pa): 18.01528 g/mol / 8.314462618 J/(mol K) · 100.
constexpr double kVapourGramsKelvinPerHpa = 18.01528 / 8.314462618 * 100;
constexpr double kKelvin = 273.15;
// The Magnus coefficients' stated range over water.
constexpr double kLowestCelsius = -45;
constexpr double kHighestCelsius = 60;
}  // namespace

double SaturationVapourPressureHpa(double celsius) {
  return 6.112 * std::exp(17.62 * celsius / (243.12 + celsius));
}

TVapourAtTemperature::TVapourAtTemperature(double celsius)
    : InRange_(celsius >= kLowestCelsius && celsius <= kHighestCelsius),
      SaturationHpa_(InRange_ ? SaturationVapourPressureHpa(celsius) : 0),
      Kelvin_(celsius + kKelvin) {}

std::optional<double> TVapourAtTemperature::GramsPerCubicMetre(double rhPercent) const {
  // Written as a negated range test so that a NaN humidity, which fails both comparisons, is
  // refused too.
  if (!InRange_ || !(rhPercent >= 0 && rhPercent <= 100)) return std::nullopt;
  const double vapourHpa = rhPercent / 100 * SaturationHpa_;
  // At 20 °C and 50 %RH: saturation about 23.3 hPa, vapour 11.7 hPa, so 216.68 · 11.7 / 293.15
  // gives about 8.6 g/m³.
  return kVapourGramsKelvinPerHpa * vapourHpa / Kelvin_;
}

std::optional<double> AbsoluteHumidityGramsPerCubicMetre(double celsius, double rhPercent) {
  return TVapourAtTemperature(celsius).GramsPerCubicMetre(rhPercent);
}

}  // namespace vx::preservation
