/*
 * Works out when a byte of a reply reaches the host: when its packet fills or at the next latency
 * tick, whichever comes first. No state is kept; packet boundaries are derived from the due times
 * on each call.
 */
#include "probe/sim/AdapterDelivery.h"

namespace vx {

namespace {

using TClock = std::chrono::steady_clock;

// The first tick at or after `at`.
TClock::time_point TickAtOrAfter(const TAdapterTiming& timing, TClock::time_point at) {
  const auto since = at - timing.timerOrigin;
  auto ticks = since / timing.latency;
  // Division truncates toward zero, so a time between ticks after the origin needs one more: 20 ms
  // at a latency of 16 ms gives 1, then 2, a tick at 32 ms.
  if (ticks * timing.latency < since) ++ticks;
  return timing.timerOrigin + ticks * timing.latency;
}

}  // namespace

TClock::time_point AdapterHandOver(const TAdapterTiming& timing, std::size_t index,
                                   std::size_t count,
                                   const std::function<TClock::time_point(std::size_t)>& due) {
  const TClock::time_point arrived = due(index);
  if (timing.latency <= TClock::duration::zero()) return arrived;
  const TClock::time_point tick = TickAtOrAfter(timing, arrived);
  if (tick == arrived || timing.packetBytes == 0) return tick;
  // The packet that holds the byte began with the first byte collected after the previous tick.
  const TClock::time_point previous = tick - timing.latency;
  std::size_t first = index;
  {
    std::size_t low = 0;
    std::size_t high = index;
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (due(middle) <= previous) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    first = low;
  }
  // Packets are counted from first: with first 0, 62-byte packets and index 70, last is 123.
  const std::size_t last =
      first + (index - first) / timing.packetBytes * timing.packetBytes + timing.packetBytes - 1;
  if (last < count && due(last) < tick) return due(last);
  return tick;
}

}  // namespace vx
