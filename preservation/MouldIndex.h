#pragma once
// The risk of mould: the VTT mould index, worked in steps of one hour on the hour's mean
// surface temperature and humidity.
//
// The index (Hukka and Viitanen, "A mathematical model of mould growth on wooden material",
// Wood Science and Technology 33, 1999, 475–485) grades growth on a surface: 0 none, 1 some
// growth under a microscope, 2 moderate under a microscope, 3 some growth seen by eye, 4 up to
// 10 % of the surface covered, 5 up to 50 %, 6 heavy, tight growth. Its growth rate per day is
//   dM/dt = k1 · k2 / (7 · exp(−0.68 ln T − 13.9 ln RH + 0.14 W − 0.33 SQ + 66.02))
// (T in °C, RH in %, W = 0 for pine, SQ = 0 for a sawn surface), while RH is at or above the
// critical humidity
//   RHcrit = max(−0.00267 T³ + 0.160 T² − 3.13 T + 100, RHmin)   for T ≤ 20 °C
//   RHcrit = RHmin                                              for T > 20 °C
// and 0 < T < 50 °C; k2 = max(1 − exp(2.3 (M − Mmax)), 0) slows it towards the most the
// climate allows,
//   Mmax = A + B · (RHcrit − RH) / (RHcrit − 100) − C · ((RHcrit − RH) / (RHcrit − 100))².
// Outside growth conditions the index declines, per hour since the dry spell began: −0.032
// for its first 6 h, 0 from 6 h to 24 h, −0.016 after 24 h (Hukka and Viitanen 1999), times
// the material's factor Cmat.
// The sensitivity classes (k1 below and from index 1, A, B, C, RHmin and Cmat) are those of
// Ojanen, Viitanen, Peuhkuri, Lähdesmäki, Vinha and Salminen, "Mold growth modeling of building
// structures using sensitivity classes of materials", Thermal Performance of the Exterior
// Envelopes of Whole Buildings XI, ASHRAE, 2010.

#include <cstdint>
#include <optional>
#include <vector>

namespace vx::preservation {

enum class TMouldSensitivity { VerySensitive, Sensitive, MediumResistant, Resistant };

struct TMouldClass {
  const char* Name;
  double K1Below1;       // k1 while the index is below 1
  double K1From1;        // from index 1 on
  double A, B, C;        // of Mmax
  double RhMin;          // %: no growth below this, at any temperature
  double DeclineFactor;  // Cmat
};
const TMouldClass& MouldClassOf(TMouldSensitivity sensitivity);

// RHcrit (%) of the class at the temperature.
double CriticalHumidity(const TMouldClass& mouldClass, double celsius);
// True when the hour's conditions let mould grow: 0 < T < 50 °C and RH ≥ RHcrit.
bool GrowthConditions(const TMouldClass& mouldClass, double celsius, double rhPercent);

// The index worked one hour at a time. An hour without a poll (a gap) is held: the index
// neither grows nor declines and the dry spell's clock stops; such hours are counted, so a
// report can say how much of the period the index did not see.
class TMouldIndex {
 public:
  explicit TMouldIndex(TMouldSensitivity sensitivity = TMouldSensitivity::Sensitive);

  // One hour at the hour's mean surface temperature (°C) and humidity (%); true when growth
  // conditions held in it.
  bool StepHour(double celsius, double rhPercent);
  // Hours without a poll.
  void SkipHours(uint64_t hours) { GapHours_ += hours; }

  double Index() const { return Index_; }
  double Maximum() const { return Maximum_; }
  uint64_t Hours() const { return Hours_; }
  uint64_t HoursAtOrAbove1() const { return HoursAtOrAbove1_; }
  uint64_t GrowthHours() const { return GrowthHours_; }
  uint64_t GapHours() const { return GapHours_; }
  const TMouldClass& Class() const { return *Class_; }

 private:
  const TMouldClass* Class_;
  double Index_ = 0;
  double Maximum_ = 0;
  uint64_t DryHours_ = 0;  // hours since growth conditions last held
  uint64_t Hours_ = 0;
  uint64_t HoursAtOrAbove1_ = 0;
  uint64_t GrowthHours_ = 0;
  uint64_t GapHours_ = 0;
};

// The polls of a period turned into the index's hours: each clock hour (UTC, from the epoch)
// with at least one poll holding both values is one step at the means of those polls; hours
// without one are gaps (held, counted). Polls must come in time order.
class TMouldHours {
 public:
  struct TStretch {
    int64_t StartMs = 0;  // the first hour's start
    uint64_t Hours = 0;
  };
  struct THour {
    int64_t StartMs = 0;
    double Index = 0;
  };

  explicit TMouldHours(TMouldSensitivity sensitivity = TMouldSensitivity::Sensitive)
      : Index_(sensitivity) {}

  void Add(int64_t instantMs, std::optional<double> celsius, std::optional<double> rhPercent);
  // Works the last hour; call once after the last poll.
  void Finish();

  const TMouldIndex& Index() const { return Index_; }
  // The stretches of consecutive hours in which growth conditions held.
  const std::vector<TStretch>& GrowthStretches() const { return Stretches_; }
  // The index at the end of each worked hour.
  const std::vector<THour>& Hours() const { return Hours_; }

 private:
  void CloseHour();

  TMouldIndex Index_;
  bool Open_ = false;
  int64_t HourStart_ = 0;
  double SumT_ = 0;
  double SumRh_ = 0;
  uint64_t Polls_ = 0;
  bool LastGrew_ = false;
  int64_t LastHourStart_ = 0;
  bool AnyHour_ = false;
  std::vector<TStretch> Stretches_;
  std::vector<THour> Hours_;
};

// The growth rate per hour at the conditions and index, zero outside growth conditions.
double MouldGrowthPerHour(const TMouldClass& mouldClass, double celsius, double rhPercent,
                          double index);

}  // namespace vx::preservation
