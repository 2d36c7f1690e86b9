#pragma once
// The preservation figures of a range formed from its polls one at a time, in time order: the
// time-weighted preservation index, wood's EMC range and the hourly mould index. A range can be
// extended by the polls after it (a log being written) without reading it again.

#include <cstdint>
#include <optional>

#include "logview/LogSource.h"
#include "preservation/MouldIndex.h"
#include "preservation/PreservationIndex.h"

namespace vx {

class TPreservationFigures {
 public:
  // One poll; values as the log holds them (absent: not measured).
  void Add(std::int64_t instantMs, std::optional<double> celsius, std::optional<double> rhPercent);
  // The figures of the polls added so far; the mould index's last hour is worked on a copy, so
  // more polls may follow.
  TPreservationStatistics Result() const;

 private:
  preservation::TTwpi twpi_;
  std::optional<double> emcMin_;
  std::optional<double> emcMax_;
  preservation::TMouldHours mould_;
};

}  // namespace vx
