/*
 * Converts climate readings into a decay rate, its reciprocal in years and a mean over many polls.
 * TDecayAtTemperature holds the range checks and the formula that the free functions and
 * TTwpi::Add rely on. TTwpi keeps a compensated sum of rates with its count, so partial totals can
 * be merged before Years divides one by the other.
 */
#include "preservation/PreservationIndex.h"

#include <cmath>

namespace vx::preservation {

namespace {
constexpr double kPreExponentialPerYear = 5.9e12;  // per %RH and year
constexpr double kActivationJoulePerMol = 90300;
constexpr double kGasConstant = 8.314;  // J/(mol K), as the published form rounds it
constexpr double kKelvin = 273.15;
constexpr double kLowestCelsius = -40;
constexpr double kHighestCelsius = 80;

// Collects in compensation what rounding drops from the sum: adding 1e-20 to 1 leaves the total at
// 1, and (1 − 1) + 1e-20 is kept. The larger operand must be the one total is subtracted from,
// hence the two branches. Reordering the arithmetic, as fast-math options permit, would cancel the
// correction to zero.
void AddCompensated(double& sum, double& compensation, double term) {
  const double total = sum + term;
  if (std::abs(sum) >= std::abs(term)) {
    compensation += (sum - total) + term;
  } else {
    compensation += (term - total) + sum;
  }
  sum = total;
}
}  // namespace

TDecayAtTemperature::TDecayAtTemperature(double celsius)
    : InRange_(celsius >= kLowestCelsius && celsius <= kHighestCelsius),
      Arrhenius_(InRange_ ? std::exp(-kActivationJoulePerMol / (kGasConstant * (celsius + kKelvin)))
                          : 0) {}

std::optional<double> TDecayAtTemperature::RatePerYear(double rhPercent) const {
  if (!InRange_ || !(rhPercent > 0 && rhPercent <= 100)) return std::nullopt;
  return rhPercent * kPreExponentialPerYear * Arrhenius_;
}

std::optional<double> DecayRatePerYear(double celsius, double rhPercent) {
  return TDecayAtTemperature(celsius).RatePerYear(rhPercent);
}

std::optional<double> PreservationIndexYears(double celsius, double rhPercent) {
  const auto rate = DecayRatePerYear(celsius, rhPercent);
  if (!rate) return std::nullopt;
  return 1 / *rate;
}

TPiRating RatingOf(double years) {
  if (years < 45) return TPiRating::Risk;
  if (years < 75) return TPiRating::Ok;
  return TPiRating::Good;
}

const char* RatingName(TPiRating rating) {
  switch (rating) {
    case TPiRating::Risk:
      return "risk";
    case TPiRating::Ok:
      return "OK";
    case TPiRating::Good:
      return "good";
  }
  return "";
}

void TTwpi::Add(std::optional<double> celsius, std::optional<double> rhPercent) {
  AddRate(celsius && rhPercent ? DecayRatePerYear(*celsius, *rhPercent) : std::optional<double>());
}

void TTwpi::AddRate(std::optional<double> rate) {
  if (!rate) {
    ++LeftOut_;
    return;
  }
  AddCompensated(Sum_, Compensation_, *rate);
  ++Counted_;
}

void TTwpi::Merge(const TTwpi& other) {
  AddCompensated(Sum_, Compensation_, other.Sum_);
  // The other side's correction goes in as a term of its own; adding it to other.Sum_ first could
  // round it away again.
  AddCompensated(Sum_, Compensation_, other.Compensation_);
  Counted_ += other.Counted_;
  LeftOut_ += other.LeftOut_;
}

std::optional<double> TTwpi::Years() const {
  if (Counted_ == 0) return std::nullopt;
  // Rates of 0.02 and 0.04 give 2 / 0.06, about 33.3 years, below the 37.5 that averaging 50 and
  // 25 years would give.
  return static_cast<double>(Counted_) / (Sum_ + Compensation_);
}

}  // namespace vx::preservation
