#pragma once
// The equilibrium moisture content of wood: the moisture, in % of its dry mass, that wood takes
// up when it is left long enough at one temperature and humidity.

#include <optional>

namespace vx::preservation {

// The Hailwood–Horrobin sorption model with the coefficients of the Wood Handbook (Forest
// Products Laboratory, "Wood Handbook: Wood as an Engineering Material", General Technical
// Report FPL-GTR-190, 2010, chapter 4, equation 4-5), T in °C, h = RH / 100:
//   W  = 349 + 1.29 T + 0.0135 T²
//   K  = 0.805 + 0.000736 T − 0.00000273 T²
//   K1 = 6.27 − 0.00938 T − 0.000303 T²
//   K2 = 1.91 + 0.0407 T − 0.000293 T²
//   M  = 1800 / W · ( K h / (1 − K h) + (K1 K h + 2 K1 K2 K² h²) / (1 + K1 K h + K1 K2 K² h²) )
// It reproduces the handbook's table 4-2, which runs from -1.1 to 98.9 °C (30 … 210 °F) and
// 0 to 98 %RH: outside that the value is absent, not extrapolated.
std::optional<double> WoodEmcPercent(double celsius, double rhPercent);

// The same for many humidities at one temperature: W, K, K1 and K2 formed once. WoodEmcPercent
// is this, bit for bit.
class TWoodAtTemperature {
 public:
  explicit TWoodAtTemperature(double celsius);
  std::optional<double> EmcPercent(double rhPercent) const;

 private:
  bool InRange_;
  double Scale_;  // 1800 / W
  double K_, K1_, K2_;
};

}  // namespace vx::preservation
