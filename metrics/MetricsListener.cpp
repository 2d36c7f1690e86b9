#include "metrics/MetricsListener.h"

namespace vx {

void TMetricsListener::PollAnswered(const TPollAnswered& poll) {
  // Before the first tick a reply is decoded but stored nowhere: the poll counts, its values
  // do not.
  constexpr TRecData kNoSlot{NoValue, NoValue, NoValue, 0};
  polls_.Record(!poll.Reply.isEmpty(), poll.HasSlot ? poll.Slot : kNoSlot, poll.UtcOffsetSeconds);
}

}  // namespace vx
