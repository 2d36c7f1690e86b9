/*
 * Folds polls into running figures: Add feeds each poll to the index, the EMC range and the mould
 * hours, and Result reads all three without changing them, so calls to the two may alternate.
 */
#include "logview/PreservationFigures.h"

#include <algorithm>

#include "preservation/WoodMoisture.h"

namespace vx {

void TPreservationFigures::Add(std::int64_t instantMs, std::optional<double> celsius,
                               std::optional<double> rhPercent) {
  twpi_.Add(celsius, rhPercent);
  if (celsius && rhPercent) {
    if (const std::optional<double> emc = preservation::WoodEmcPercent(*celsius, *rhPercent)) {
      // The first EMC becomes both ends: 9.0 and then 11.5 give 9.0 to 11.5. A poll without one
      // leaves the range alone.
      emcMin_ = emcMin_ ? std::min(*emcMin_, *emc) : *emc;
      emcMax_ = emcMax_ ? std::max(*emcMax_, *emc) : *emc;
    }
  }
  mould_.Add(instantMs, celsius, rhPercent);
}

TPreservationStatistics TPreservationFigures::Result() const {
  TPreservationStatistics result;
  result.Known = true;
  result.TwpiYears = twpi_.Years();
  result.TwpiCounted = twpi_.Counted();
  result.TwpiLeftOut = twpi_.LeftOut();
  result.EmcMin = emcMin_;
  result.EmcMax = emcMax_;
  preservation::TMouldHours mould = mould_;
  // Has to come before the reads below, which take in the last hour.
  mould.Finish();
  result.MouldMax = mould.Index().Maximum();
  result.MouldHours = mould.Index().Hours();
  result.MouldGapHours = mould.Index().GapHours();
  result.Mould.reserve(mould.Hours().size());
  for (const auto& hour : mould.Hours()) result.Mould.push_back({hour.StartMs, hour.Index});
  return result;
}

}  // namespace vx
