#pragma once
// The instants the alarms reason about: UTC milliseconds, so that a summer-time change never
// shortens or stretches a delay, with the UTC offset in force kept for the text a person reads.

#include <QString>
#include <cstdint>
#include <functional>

namespace vx {

struct TAlarmInstant {
  std::int64_t UtcMs = 0;
  int UtcOffsetSeconds = 0;
};

// Injectable so that tests decide what "now" is.
using TAlarmClock = std::function<TAlarmInstant()>;

// The system clock and the offset in force now.
TAlarmInstant CurrentAlarmInstant();

// ISO 8601 to the second with the offset, "2026-12-15T03:12:00+01:00" ("+00:00" for UTC).
QString FormatIsoInstant(const TAlarmInstant& instant);

}  // namespace vx
