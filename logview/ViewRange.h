#pragma once
// The time range the log window shows, and the moves on it: zoom around an instant, pan, and
// keeping the range on the log.

#include <cstdint>

#include "logview/LogSource.h"

namespace vx {

inline constexpr std::int64_t kSecondMs = 1000;
inline constexpr std::int64_t kMinuteMs = 60 * kSecondMs;
inline constexpr std::int64_t kHourMs = 60 * kMinuteMs;
inline constexpr std::int64_t kDayMs = 24 * kHourMs;
inline constexpr std::int64_t kWeekMs = 7 * kDayMs;
inline constexpr std::int64_t kMonthMs = 30 * kDayMs;

// [FromMs, ToMs), never empty.
struct TViewRange {
  std::int64_t FromMs = 0;
  std::int64_t ToMs = kHourMs;
  std::int64_t Width() const { return ToMs - FromMs; }
  bool operator==(const TViewRange&) const = default;
};

// The narrowest range shown: a few polls still make a line.
inline constexpr std::int64_t kMinViewMs = 10 * kSecondMs;

// Keeps the width between kMinViewMs and the wider of the log and a month, and the range on
// the log: a range narrower than the log stays inside it, a wider one ends at the last poll
// (so the newest poll is at the right edge). An empty log leaves the range where it is.
TViewRange ClampView(TViewRange view, const TLogSpan& span);

// Scales the width by `factor` (< 1 zooms in) keeping `anchorMs` at the same place.
TViewRange ZoomView(const TViewRange& view, std::int64_t anchorMs, double factor,
                    const TLogSpan& span);

// Moves by deltaMs (positive: later).
TViewRange PanView(const TViewRange& view, std::int64_t deltaMs, const TLogSpan& span);

// A range of `width` that ends where `view` ends, kept on the log.
TViewRange WidthView(const TViewRange& view, std::int64_t width, const TLogSpan& span);

// The whole log.
TViewRange WholeView(const TLogSpan& span);

// The part of the view that lies on the log, where its statistics are taken: a view wider than
// the log does not dilute them with time before it started. Empty (From >= To) when none.
TViewRange OnTheLog(const TViewRange& view, const TLogSpan& span);

}  // namespace vx
