#pragma once
// The time axis: where the ticks of a range go and what they say, in the viewer's local time.
// The step grows from seconds to years with the range, always on round local times (whole
// minutes, hours, midnight, the first of a month), so a day's ticks stay at 00:00, 06:00, ...
// across a change to or from summer time.

#include <QString>
#include <cstdint>
#include <vector>

namespace vx {

struct TTimeTick {
  std::int64_t Ms = 0;
  QString Label;
};

// Ticks inside [fromMs, toMs) on a plot `widthPx` wide, at least minSpacingPx apart.
std::vector<TTimeTick> TimeTicks(std::int64_t fromMs, std::int64_t toMs, int widthPx,
                                 int minSpacingPx = 80);

}  // namespace vx
