#pragma once
// When a received byte reaches the host behind a USB-serial adapter. A full-speed adapter
// collects the bytes that come off the line and hands them over in packets: at each tick of its
// free-running latency timer everything collected goes, and a packet goes at once when it is full.
// So a reader sees a reply in a few chunks, not byte by byte.

#include <chrono>
#include <cstddef>
#include <functional>

namespace vx {

struct TAdapterTiming {
  // A tick of the latency timer; the others follow every `latency`, before and after.
  std::chrono::steady_clock::time_point timerOrigin{};
  std::chrono::steady_clock::duration latency = std::chrono::milliseconds(16);
  std::size_t packetBytes = 62;  // data bytes in one full-speed packet
};

// When byte `index` of `count` reaches the host; `due(i)` is when byte i has come off the line
// and must not decrease with i.
std::chrono::steady_clock::time_point AdapterHandOver(
    const TAdapterTiming& timing, std::size_t index, std::size_t count,
    const std::function<std::chrono::steady_clock::time_point(std::size_t)>& due);

}  // namespace vx
