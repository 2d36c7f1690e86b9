#pragma once
// The preservation index: the expected life, in years, of cellulose-based material (paper,
// textiles, film base) held at one temperature and humidity, and its time-weighted form over a
// period.

#include <cstdint>
#include <optional>

namespace vx::preservation {

// The rate of decay per year as Padfield gives it (T. Padfield, "The preservation index and
// the time weighted preservation index", 2004, from the isoperm work of Sebera, 1994):
//   k = RH[%] · 5.9e12 · exp(-90300 / (8.314 · T[K]))   per year,   PI = 1 / k.
// 41.8 years at 20 °C / 50 %RH, 46.4 years at 20 °C / 45 %RH. Absent where the form has no
// meaning: at or below 0 %RH (no decay, an infinite life) or above 100 %RH; and outside
// -40 … +80 °C, a bound of this program's: the activation energy comes from accelerated ageing
// at 50 … 90 °C and is carried down to storage climates by design, not to deep frost or heat.
std::optional<double> DecayRatePerYear(double celsius, double rhPercent);

// The same rate for many humidities at one temperature: the exponential is formed once (a
// report's polls repeat their temperatures). DecayRatePerYear is this, bit for bit.
class TDecayAtTemperature {
 public:
  explicit TDecayAtTemperature(double celsius);
  std::optional<double> RatePerYear(double rhPercent) const;

 private:
  bool InRange_;
  double Arrhenius_;  // exp(-Ea / (R T))
};
std::optional<double> PreservationIndexYears(double celsius, double rhPercent);

// The Image Permanence Institute's ratings of a (time-weighted) preservation index: below
// 45 years a risk, 45 to 75 OK, from 75 good (J. M. Reilly, D. W. Nishimura, E. Zinn, "New
// Tools for Preservation", Commission on Preservation and Access, 1995; IPI, "IPI's Guide to
// Sustainable Preservation Practices for Managing Storage Environments", 2012).
enum class TPiRating { Risk, Ok, Good };
TPiRating RatingOf(double years);
const char* RatingName(TPiRating rating);  // "risk", "OK", "good"

// The time-weighted preservation index of a period (Padfield 2004; IPI's TWPI): the life the
// material would have if the period's mean rate of decay went on. Each poll stands for the same
// 500 ms, so TWPI = N / Σ 1/PI_i = N / Σ k_i, the harmonic mean of the polls' PI. Polls without
// a temperature or humidity, or outside the form's range, are left out and counted.
class TTwpi {
 public:
  void Add(std::optional<double> celsius, std::optional<double> rhPercent);
  // A poll whose rate is known (DecayRatePerYear); absent: left out.
  void AddRate(std::optional<double> ratePerYear);
  void Merge(const TTwpi& other);
  std::optional<double> Years() const;
  uint64_t Counted() const { return Counted_; }
  uint64_t LeftOut() const { return LeftOut_; }

 private:
  // Σ k over the counted polls, with Neumaier's compensation: a year of polls is 63 M terms.
  double Sum_ = 0;
  double Compensation_ = 0;
  uint64_t Counted_ = 0;
  uint64_t LeftOut_ = 0;
};

}  // namespace vx::preservation
