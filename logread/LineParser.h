#pragma once
// Reading one line of the session log. Hand-written with std::from_chars and our own date
// arithmetic: the C library's number and time functions follow the user's locale, and QDateTime
// costs a microsecond a line, a minute for a year of log.

#include <cstdint>
#include <string_view>

#include "logread/Poll.h"

namespace vx::logread {

inline constexpr std::string_view kLogHeader = "time,rh_percent,temperature_c,dewpoint_c";

enum class TLineKind { Header, Record, Bad };

// Days from 1970-01-01 to the proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);

// "2026-12-15T14:03:07.500+01:00" (or "Z"; the fraction may have 1 to 9 digits or be missing)
// to milliseconds since the epoch in UTC. False for anything else, a 31st of April included.
bool ParseInstant(std::string_view text, int64_t& utcMs);

// One line without its "\n"; a "\r" before it is tolerated. On Record, `poll` holds the instant
// and the values (NaN for an empty field).
TLineKind ParseLine(std::string_view line, TPoll& poll);

}  // namespace vx::logread
