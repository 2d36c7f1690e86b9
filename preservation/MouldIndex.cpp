/*
 * Averages polls into clock hours and moves a mould index up or down once per worked hour.
 * TMouldHours sums the polls of the open hour; a poll from another hour closes it and hands the
 * means to TMouldIndex::StepHour, which adds growth or applies the dry-spell decline. The last
 * hour has no successor to close it, so Finish must. Index, dry-spell count and growth stretch
 * carry over between hours, so the order of the polls matters.
 */
#include "preservation/MouldIndex.h"

#include <algorithm>
#include <cmath>

namespace vx::preservation {

namespace {
// Ojanen et al. 2010, table 3.
constexpr TMouldClass kClasses[] = {
    {"very sensitive", 1.0, 2.0, 1.0, 7.0, 2.0, 80.0, 1.0},
    {"sensitive", 0.578, 0.386, 0.3, 6.0, 1.0, 80.0, 0.5},
    {"medium resistant", 0.072, 0.097, 0.0, 5.0, 1.5, 85.0, 0.25},
    {"resistant", 0.033, 0.014, 0.0, 3.0, 1.0, 85.0, 0.1},
};
constexpr double kWoodSpecies = 0;  // W: pine
constexpr double kSurface = 0;      // SQ: sawn
constexpr double kHighestCelsius = 50;
constexpr double kHighestIndex = 6;
}  // namespace

// The enumerator's value is the row number, so the rows of kClasses must stay in the order of the
// enum.
const TMouldClass& MouldClassOf(TMouldSensitivity sensitivity) {
  return kClasses[static_cast<int>(sensitivity)];
}

double CriticalHumidity(const TMouldClass& mouldClass, double celsius) {
  if (celsius > 20) return mouldClass.RhMin;
  const double t = celsius;
  return std::max(-0.00267 * t * t * t + 0.160 * t * t - 3.13 * t + 100.0, mouldClass.RhMin);
}

bool GrowthConditions(const TMouldClass& mouldClass, double celsius, double rhPercent) {
  return celsius > 0 && celsius < kHighestCelsius &&
         rhPercent >= CriticalHumidity(mouldClass, celsius);
}

double MouldGrowthPerHour(const TMouldClass& mouldClass, double celsius, double rhPercent,
                          double index) {
  // Past this check the temperature is above 0, which the logarithm below needs.
  if (!GrowthConditions(mouldClass, celsius, rhPercent)) return 0;
  const double rh = std::min(rhPercent, 100.0);
  const double weeks = std::exp(-0.68 * std::log(celsius) - 13.9 * std::log(rh) +
                                0.14 * kWoodSpecies - 0.33 * kSurface + 66.02);
  const double k1 = index < 1 ? mouldClass.K1Below1 : mouldClass.K1From1;
  const double critical = CriticalHumidity(mouldClass, celsius);
  const double share = (critical - rh) / (critical - 100);
  // For the sensitive class at 25 °C and 90 %RH: critical 80, share (80 − 90) / (80 − 100) = 0.5,
  // most 0.3 + 6 · 0.5 − 0.25 = 3.05.
  const double most = mouldClass.A + mouldClass.B * share - mouldClass.C * share * share;
  // An index already above that most would make this negative; the clamp stops growth there
  // instead of shrinking the index.
  const double k2 = std::max(1 - std::exp(2.3 * (index - most)), 0.0);
  return k1 * k2 / (7 * weeks) / 24;
}

TMouldIndex::TMouldIndex(TMouldSensitivity sensitivity) : Class_(&MouldClassOf(sensitivity)) {}

bool TMouldIndex::StepHour(double celsius, double rhPercent) {
  ++Hours_;
  const bool grows = GrowthConditions(*Class_, celsius, rhPercent);
  if (grows) {
    ++GrowthHours_;
    DryHours_ = 0;
    Index_ =
        std::min(Index_ + MouldGrowthPerHour(*Class_, celsius, rhPercent, Index_), kHighestIndex);
  } else {
    ++DryHours_;
    double decline = 0;
    // Dry hours 1 to 6 decline, 7 to 24 hold the index, and from hour 25 it declines again at half
    // the first rate.
    if (DryHours_ <= 6) {
      decline = 0.032;
    } else if (DryHours_ > 24) {
      decline = 0.016;
    }
    Index_ = std::max(Index_ - decline * Class_->DeclineFactor, 0.0);
  }
  Maximum_ = std::max(Maximum_, Index_);
  if (Index_ >= 1) ++HoursAtOrAbove1_;
  return grows;
}

namespace {
constexpr int64_t kHourMs = 3'600'000;

int64_t HourOf(int64_t instantMs) {
  const int64_t q = instantMs / kHourMs;
  // Division truncates towards zero, so instants before the epoch need one step down: −1 ms
  // belongs to the hour starting at −3,600,000, not at 0.
  return (instantMs % kHourMs < 0 ? q - 1 : q) * kHourMs;
}
}  // namespace

void TMouldHours::Add(int64_t instantMs, std::optional<double> celsius,
                      std::optional<double> rhPercent) {
  if (!celsius || !rhPercent) return;
  const int64_t hour = HourOf(instantMs);
  if (Open_ && hour != HourStart_) CloseHour();
  if (!Open_) {
    Open_ = true;
    HourStart_ = hour;
  }
  SumT_ += *celsius;
  SumRh_ += *rhPercent;
  ++Polls_;
}

void TMouldHours::Finish() {
  if (Open_) CloseHour();
}

void TMouldHours::CloseHour() {
  if (AnyHour_ && HourStart_ > LastHourStart_ + kHourMs) {
    // With the last worked hour at 02:00 and this one at 05:00, 3 − 1 = 2 hours were missed.
    Index_.SkipHours(static_cast<uint64_t>((HourStart_ - LastHourStart_) / kHourMs - 1));
    LastGrew_ = false;  // a gap ends a stretch: nothing says the conditions held in it
  }
  const double n = static_cast<double>(Polls_);
  const bool grew = Index_.StepHour(SumT_ / n, SumRh_ / n);
  if (grew) {
    if (LastGrew_) {
      // LastGrew_ is set only after an hour that pushed or extended a stretch, so back() exists
      // here.
      ++Stretches_.back().Hours;
    } else {
      Stretches_.push_back({HourStart_, 1});
    }
  }
  LastGrew_ = grew;
  Hours_.push_back({HourStart_, Index_.Index()});
  LastHourStart_ = HourStart_;
  AnyHour_ = true;
  Open_ = false;
  SumT_ = SumRh_ = 0;
  Polls_ = 0;
}

}  // namespace vx::preservation
