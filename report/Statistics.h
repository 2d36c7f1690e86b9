#pragma once
// The figures of a report, computed from the polls of a period as they stream past in time
// order: per quantity, per band, per local day. No drawing and no toolkit beyond QDate and
// QTimeZone (the day boundaries, found once a day).

#include <QDate>
#include <QTimeZone>
#include <cstdint>
#include <vector>

#include "logread/Poll.h"
#include "report/PreservationFigures.h"

namespace vx::report {

using logread::kQuantities;
using logread::TPoll;
using logread::TQuantity;

// Every poll with a value stands for this much time: the program polls twice a second.
inline constexpr int64_t kPollMs = 500;
// Not-measured stretches shorter than this are counted but not listed; a gap this long also
// ends an excursion.
inline constexpr int64_t kListedStretchMs = 5'000;
// Excursions shorter than this are merged into a count.
inline constexpr int64_t kListedExcursionMs = 60'000;

// Beyond what a probe of this kind reads (a condensing probe reads 100.x %): a poll with such a
// value is counted as implausible and kept out of every figure. A value that is not finite is
// one of them.
inline constexpr double kLowestHumidity = 0;
inline constexpr double kHighestHumidity = 105;
inline constexpr double kLowestTemperature = -100;  // the dew point too, in °C
inline constexpr double kHighestTemperature = 200;
bool Implausible(const TPoll& poll);

// A band of one quantity: a lower bound, an upper bound or both (NaN = none). A value on a
// bound is inside.
struct TBand {
  TQuantity Quantity = TQuantity::Rh;
  double Lower = logread::kAbsent;
  double Upper = logread::kAbsent;
};

// A stretch of the period without a measured poll of the quantity: [StartMs, StartMs+LengthMs).
struct TStretch {
  int64_t StartMs = 0;
  int64_t LengthMs = 0;
};

struct TQuantityStats {
  uint64_t Measured = 0;  // polls with a value
  double Min = logread::kAbsent;
  double Max = logread::kAbsent;
  int64_t MinAtMs = 0;  // the first poll that had it
  int64_t MaxAtMs = 0;
  double Mean = logread::kAbsent;
  double StdDev = logread::kAbsent;  // population (divided by n, not n - 1)
  int64_t MeasuredMs = 0;            // Measured * kPollMs
  double MeasuredShare = 0;          // of the period, 0..1
  std::vector<TStretch> Stretches;   // listed: at least kListedStretchMs each
  uint64_t UnlistedStretches = 0;    // the shorter ones
  int64_t UnlistedMs = 0;
  int64_t NotMeasuredMs = 0;  // all stretches, listed or not
  // The day of the largest swing (max - min within a local day); invalid when none.
  QDate LargestSwingDay;
  double LargestSwing = logread::kAbsent;
};

enum class TSide { Below, Above };

struct TExcursion {
  TSide Side = TSide::Below;
  int64_t StartMs = 0;  // the first poll outside
  int64_t EndMs = 0;    // the last poll outside + kPollMs
  double Extreme = logread::kAbsent;
  bool FromPeriodStart = false;  // outside from the period's start: it may have begun earlier
  bool ToPeriodEnd = false;      // still outside at the period's end
  int64_t DurationMs() const { return EndMs - StartMs; }
};

struct TBandStats {
  TBand Band;
  uint64_t Inside = 0;  // polls
  uint64_t Below = 0;
  uint64_t Above = 0;
  std::vector<TExcursion> Excursions;  // listed: at least kListedExcursionMs each
  uint64_t ShortExcursions = 0;
  int64_t ShortExcursionMs = 0;
  int64_t InsideMs() const { return static_cast<int64_t>(Inside) * kPollMs; }
  int64_t BelowMs() const { return static_cast<int64_t>(Below) * kPollMs; }
  int64_t AboveMs() const { return static_cast<int64_t>(Above) * kPollMs; }
  // Of the measured time; 0 when nothing was measured.
  double Share(uint64_t polls) const;
};

// A local day that holds a poll of the period, or one stretch of the period without a poll
// (Polls 0: from StartMs to EndMs, whole days or the period's ends; Date its first day).
struct TDayStats {
  QDate Date;
  int64_t StartMs = 0;  // local midnight, or the period's start
  int64_t EndMs = 0;    // the next local midnight, or the period's end
  int64_t LengthMs() const { return EndMs - StartMs; }
  uint64_t Polls = 0;  // empty ones included
  uint64_t Measured[kQuantities] = {};
  double Min[kQuantities] = {logread::kAbsent, logread::kAbsent, logread::kAbsent};
  double Mean[kQuantities] = {logread::kAbsent, logread::kAbsent, logread::kAbsent};
  double Max[kQuantities] = {logread::kAbsent, logread::kAbsent, logread::kAbsent};
  uint64_t AnyMeasured = 0;  // polls with at least one value
  // Per band, in the order of the bands: polls inside, below, above.
  struct TBandCounts {
    uint64_t Inside = 0;
    uint64_t Below = 0;
    uint64_t Above = 0;
  };
  std::vector<TBandCounts> Bands;
  double MeasuredShare = 0;  // AnyMeasured * kPollMs of the day's length (clipped), 0..1
  TPreservationDay Preservation;
  double Swing(int q) const { return Max[q] - Min[q]; }
  bool NoPolls() const { return Polls == 0; }
};

struct TStatisticsResult {
  int64_t FromMs = 0;
  int64_t ToMs = 0;
  uint64_t Polls = 0;  // the implausible ones not included
  uint64_t EmptyPolls = 0;
  uint64_t ImplausiblePolls = 0;  // kept out of every figure
  int64_t FirstImplausibleMs = 0;
  int64_t LastImplausibleMs = 0;
  TQuantityStats Quantity[kQuantities];
  std::vector<TBandStats> Bands;
  std::vector<TDayStats> Days;
  TPreservationResult Preservation;
};

class TStatistics {
 public:
  // The period [fromMs, toMs); days are cut at local midnight of `zone`.
  TStatistics(int64_t fromMs, int64_t toMs, const std::vector<TBand>& bands,
              const QTimeZone& zone = QTimeZone::systemTimeZone(),
              const TPreservationOptions& preservation = {});

  // One poll of the period, in time order (polls outside the period are ignored).
  void Add(const TPoll& poll);

  // The figures; once, after the last Add.
  TStatisticsResult Finish();

 private:
  // Mean and sum of squared deviations updated per value (B. P. Welford, Technometrics 4, 1962): no
  // difference of two large sums, whatever the first value, and nothing that can overflow. Measured
  // on a year of polls (63 million), the first far from the rest: the mean within 1e-11 of its own
  // size, the deviation within 1e-15, where sums of differences from the first value lost the
  // deviation's third digit; in long double it cost twice the time.
  struct TRunning {  // per quantity
    uint64_t N = 0;
    double Mean = 0;
    double M2 = 0;
    int64_t CoveredToMs = 0;  // end of the last measured poll's kPollMs
  };
  struct TOpenExcursion {
    bool Open = false;
    TExcursion E;
    int64_t LastMs = 0;
  };
  // A day's sums, compensated (A. Neumaier, ZAMM 54, 1974): the rounding of each addition carried
  // apart.
  struct TDayRunning {
    double Sum[kQuantities] = {};
    double Carry[kQuantities] = {};
  };

  void NotMeasured(int q, int64_t fromMs, int64_t toMs);
  void CloseExcursion(size_t band, bool atEnd);
  void EnterDay(int64_t instantMs);
  void CloseDay();
  void NoPollsUntil(int64_t endMs);

  QTimeZone zone_;
  TStatisticsResult r_;
  TRunning run_[kQuantities];
  std::vector<TOpenExcursion> open_;
  TDayStats day_;
  TDayRunning dayRun_;
  bool inDay_ = false;
  int64_t daysToMs_ = 0;  // the end of the last row of the days table
  TPreservationFigures preservation_;
};

}  // namespace vx::report
