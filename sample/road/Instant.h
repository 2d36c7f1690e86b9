#pragma once
// The instant a slot's local stamp names, computed in one place for every listener.

#include <cmath>
#include <cstdint>

#include "platform/format/DateTime.h"

namespace vx {

// The stamp rounded to the millisecond (as the session log writes it), less its UTC offset, in
// whole milliseconds so that no floating error creeps in. Never read back through the local
// time zone: in the hour that repeats when summer time ends, one local time names two instants.
inline std::int64_t UnixMillisecondsOf(TDateTime stamp, int utcOffsetSeconds) {
  constexpr std::int64_t kMsPerDay = 86'400'000;
  constexpr std::int64_t kDaysTo1970 = 25'569;  // from the stamps' day 0, 1899-12-30
  const std::int64_t localMs = std::llround(stamp * static_cast<double>(kMsPerDay));
  return localMs - kDaysTo1970 * kMsPerDay - static_cast<std::int64_t>(utcOffsetSeconds) * 1000;
}

}  // namespace vx
