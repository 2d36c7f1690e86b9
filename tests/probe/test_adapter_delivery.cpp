// When received bytes reach the host behind the adapter: at its timer's ticks, or when a packet
// is full. Times are in microseconds from the timer's origin.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>

#include "probe/sim/AdapterDelivery.h"

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

const Clock::time_point kOrigin = Clock::time_point() + std::chrono::hours(1);

Clock::time_point At(long long us) {
  return kOrigin + microseconds(us);
}

struct TCase {
  const char* name;
  long long firstDueUs;  // byte 0 comes off the line then
  long long perByteUs;   // and each further byte this much later
  std::size_t count;
  std::size_t index;
  long long handOverUs;
};

TEST(AdapterHandOverTest, AtTheTickOrWhenThePacketIsFull) {
  const TAdapterTiming timing{kOrigin, std::chrono::milliseconds(16), 62};
  const TCase cases[] = {
      // 19200 baud: about 31 bytes a tick, never a full packet.
      {"first byte waits for the tick", 521, 521, 144, 0, 16000},
      {"last byte before the tick", 521, 521, 144, 29, 16000},
      {"first byte after the tick", 521, 521, 144, 30, 32000},
      {"last byte of the reply", 521, 521, 144, 143, 80000},
      {"a byte due on a tick goes with it", 16000, 521, 144, 0, 16000},
      {"the timer runs on before a reply", 7000 + 5 * 16000, 521, 144, 0, 6 * 16000},
      {"a timer tick before the origin", -20000, 521, 144, 0, -16000},
      // 10000 bytes a second: a packet fills in 6.2 ms.
      {"full packet goes at once", 100, 100, 300, 0, 6200},
      {"its last byte too", 100, 100, 300, 61, 6200},
      {"the next packet", 100, 100, 300, 62, 12400},
      {"a packet the tick cuts short", 100, 100, 300, 124, 16000},
      {"packets count again from the tick", 100, 100, 300, 160, 22200},
      {"the reply's tail waits for the tick", 100, 100, 130, 124, 16000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto due = [&c](std::size_t i) {
      return At(c.firstDueUs + static_cast<long long>(i) * c.perByteUs);
    };
    EXPECT_EQ(AdapterHandOver(timing, c.index, c.count, due), At(c.handOverUs));
  }
}

TEST(AdapterHandOverTest, NeverEarlierThanDueAndInOrder) {
  const TAdapterTiming timing{kOrigin + microseconds(3100), std::chrono::milliseconds(16), 62};
  for (const long long perByteUs : {50LL, 521LL, 5000LL, 20000LL}) {
    SCOPED_TRACE(perByteUs);
    const auto due = [perByteUs](std::size_t i) {
      return At(250 + static_cast<long long>(i) * perByteUs);
    };
    Clock::time_point previous = At(-1);
    for (std::size_t i = 0; i < 300; ++i) {
      const Clock::time_point handOver = AdapterHandOver(timing, i, 300, due);
      ASSERT_GE(handOver, due(i)) << i;
      ASSERT_LE(handOver, due(i) + timing.latency) << i;
      ASSERT_GE(handOver, previous) << i;
      previous = handOver;
    }
  }
}

}  // namespace
}  // namespace vx
