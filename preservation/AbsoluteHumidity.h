#pragma once
// Absolute humidity, the mass of water vapour in a cubic metre of air.

#include <optional>

namespace vx::preservation {

// Saturation vapour pressure over water in hPa, the Magnus form with the coefficients
// 6.112 hPa, 17.62 and 243.12 °C (WMO Guide to Meteorological Instruments, WMO-No. 8, 2008,
// annex 4.B; Sonntag 1990), as the simulated probe forms its dew point.
double SaturationVapourPressureHpa(double celsius);

// g/m³ from the temperature in °C and the relative humidity in %: the vapour's partial pressure
// e = RH/100 · Es(T) through the ideal gas law, ρ = e · M_w / (R · T_K) = 216.68 · e[hPa] / T_K.
// Absent outside the form's range (-45 … +60 °C, 0 … 100 %RH): never extrapolated.
std::optional<double> AbsoluteHumidityGramsPerCubicMetre(double celsius, double rhPercent);

// The same for many humidities at one temperature: Es(T) formed once.
// AbsoluteHumidityGramsPerCubicMetre is this, bit for bit.
class TVapourAtTemperature {
 public:
  explicit TVapourAtTemperature(double celsius);
  std::optional<double> GramsPerCubicMetre(double rhPercent) const;

 private:
  bool InRange_;
  double SaturationHpa_;
  double Kelvin_;
};

}  // namespace vx::preservation
