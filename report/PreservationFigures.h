#pragma once
// What the period's climate does to a collection, gathered from the polls as they stream past
// in time order: the time-weighted preservation index, wood's equilibrium moisture content, the
// mould index and absolute humidity, for the period and per local day. The formulas are those
// of preservation/; this only sums them up.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "logread/Poll.h"
#include "preservation/AbsoluteHumidity.h"
#include "preservation/MouldIndex.h"
#include "preservation/PreservationIndex.h"
#include "preservation/WoodMoisture.h"

namespace vx::report {

struct TDayStats;

// What the report is asked for. The EMC range is the user's (--band emc=LO..HI); without one the
// report counts the time outside 5 to 12.5 %. NaN: no bound on that side.
struct TPreservationOptions {
  double EmcLower = 5.0;
  double EmcUpper = 12.5;
  bool EmcGiven = false;  // from the command line, not the default
  preservation::TMouldSensitivity MouldClass = preservation::TMouldSensitivity::Sensitive;
};

// The EMC range of "--band emc=5..12.5" (either bound may be left out, as in the other bands);
// empty when the word names another quantity or is no band.
std::optional<TPreservationOptions> ParseEmcBand(const QString& word);

// Least, mean and most of the polls that had a value.
struct TSpread {
  uint64_t N = 0;
  double Min = logread::kAbsent;
  double Mean = logread::kAbsent;
  double Max = logread::kAbsent;
};

struct TPreservationDay {
  double TwpiYears = logread::kAbsent;
  uint64_t TwpiCounted = 0;
  uint64_t TwpiLeftOut =
      0;  // polls of the day without a temperature or humidity, or outside PI's range
  TSpread Emc;
  uint64_t EmcBelow = 0;  // polls
  uint64_t EmcAbove = 0;
  TSpread Ah;
  // The mould index at the end of the day's worked hours: its highest, and the hours at 1 or more.
  double MouldMax = logread::kAbsent;
  uint64_t MouldHoursAtOrAbove1 = 0;
};

struct TGrowthStretch {
  int64_t StartMs = 0;
  uint64_t Hours = 0;
};

struct TPreservationResult {
  TPreservationOptions Options;
  const char* MouldClassName = "";
  double TwpiYears = logread::kAbsent;
  uint64_t TwpiCounted = 0;
  uint64_t TwpiLeftOut = 0;
  TSpread Emc;
  uint64_t EmcBelow = 0;
  uint64_t EmcAbove = 0;
  uint64_t EmcOutOfRange = 0;  // polls with both values but outside the model's range
  TSpread Ah;
  double MouldMax = 0;
  uint64_t MouldHours = 0;  // worked
  uint64_t MouldHoursAtOrAbove1 = 0;
  uint64_t MouldGrowthHours = 0;
  uint64_t MouldGapHours = 0;                   // hours between polls, the index held
  std::vector<TGrowthStretch> GrowthStretches;  // longest first, then in time order
};

class TPreservationFigures {
 public:
  explicit TPreservationFigures(const TPreservationOptions& options = {});

  // One poll of the period, in time order; empty ones too (they count as left out).
  void Add(const logread::TPoll& poll);
  // The open day's figures, the next day started.
  TPreservationDay CloseDay();
  // The period's figures; the days' mould figures are filled in from the index's hours. Once,
  // after the last Add and CloseDay.
  TPreservationResult Finish(std::vector<TDayStats>& days);

 private:
  struct TRunningSpread {
    uint64_t N = 0;
    double Min = 0;
    double Max = 0;
    double Sum = 0;
    void Add(double v);
    void Merge(const TRunningSpread& o);
    TSpread Spread() const;
  };
  struct TDay {
    preservation::TTwpi Twpi;
    TRunningSpread Emc;
    TRunningSpread Ah;
    uint64_t EmcBelow = 0;
    uint64_t EmcAbove = 0;
    uint64_t EmcOutOfRange = 0;
  };

  // The figures' temperature terms (two exponentials and a division a poll) by the temperature's
  // bits: a day's polls come back to a few hundred temperatures. Measured on a generated year:
  // its report took 6.4 s with every term formed per poll, 5.3 s with them kept.
  struct TAtTemperature {
    uint64_t Bits = 0;
    bool Used = false;
    preservation::TDecayAtTemperature Decay{0};
    preservation::TWoodAtTemperature Wood{0};
    preservation::TVapourAtTemperature Vapour{0};
  };
  static constexpr size_t kTemperatures = 4096;  // a power of two
  const TAtTemperature& At(double celsius);

  TPreservationOptions options_;
  std::vector<TAtTemperature> temperatures_;
  TDay day_;
  TDay period_;
  preservation::TMouldHours mould_;
};

}  // namespace vx::report
