#pragma once
// Reading one line of the session log. Hand-written with std::from_chars and our own date
// arithmetic: the C library's number and time functions follow the user's locale, and QDateTime
// costs a microsecond a line, a minute for a year of log.

#include <cstdint>
#include <string_view>

#include "logline/LogLine.h"
#include "logread/Poll.h"

namespace vx::logread {

using vx::kLogHeader;

enum class TLineKind { Header, Record, Bad };

// Days from 1970-01-01 to the proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);

// The last date read and its day number: consecutive lines share their date, and reading it once
// a day instead of once a line is a tenth of a line's cost (measured).
struct TDayCache {
  char Date[10] = {};
  int64_t Days = 0;
  bool Valid = false;
};

// "2026-12-15T14:03:07.500+01:00" (or "Z"; the fraction may have 1 to 9 digits or be missing)
// to milliseconds since the epoch in UTC. False for anything else, a 31st of April and a year
// before 1970 included.
bool ParseInstant(std::string_view text, int64_t& utcMs, TDayCache* cache = nullptr);

// A decimal number as std::from_chars reads it (the same double), with a short path for the
// log's plain decimals ("45.25", "-3.5"): std::from_chars took a third of a line's time.
bool ParseDecimal(const char* first, const char* last, double& out);

// One line without its "\n"; a "\r" before it is tolerated. On Record, `poll` holds the instant
// and the values (NaN for an empty field).
TLineKind ParseLine(std::string_view line, TPoll& poll, TDayCache* cache = nullptr);

}  // namespace vx::logread
