#pragma once
// The one form of a session log's line, for its writer and its readers:
//   time,rh_percent,temperature_c,dewpoint_c
//   2026-12-15T14:03:07.500+01:00,45.25,21.5,8.125
// Times are ISO 8601 local time with the UTC offset in force when the slot was stamped (offset
// 0 is "+00:00": RFC 3339 reads "-00:00" as an unknown offset); values are the shortest text
// that reads back to the stored double, negative ones included, with an empty field only for
// NoValue (no reply). The reader is logread::ParseLine (logread/LineParser.h).

#include <string>
#include <string_view>

#include "sample/history/RecData.h"

namespace vx {

inline constexpr char kLogHeaderText[] = "time,rh_percent,temperature_c,dewpoint_c";
inline constexpr std::string_view kLogHeader = kLogHeaderText;

// The three quantities in the order of the line's value columns. Rh is Humidity's other name.
enum class TQuantity : int { Humidity = 0, Temperature = 1, DewPoint = 2, Rh = Humidity };
inline constexpr int kQuantityCount = 3;

// The line for a slot, without its line end; utcOffsetSeconds is the offset in force at its
// Stamp.
std::string FormatLogLine(const TRecData& slot, int utcOffsetSeconds);

}  // namespace vx
