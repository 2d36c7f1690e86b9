#pragma once
// The figures of the measurement that a monitoring system reads: the latest completed poll's
// values and counts of how the polls went. Fed on the user-interface thread, read by any
// thread; both sides hold the lock only while they copy a few numbers.

#include <cstdint>
#include <mutex>
#include <optional>

#include "sample/history/RecData.h"

namespace vx {

struct TPollMetricsSample {
  // The latest completed poll's values; empty while the value is NoValue.
  std::optional<double> Humidity;
  std::optional<double> Temperature;
  std::optional<double> DewPoint;
  // When the last reply that carried a value was decoded, in seconds since 1970 UTC, to the
  // millisecond; kept while the probe is silent, so that its age tells how long.
  std::optional<double> LastReplyUnixSeconds;
  bool ProbeUp = false;  // the latest poll brought a reply; false before any poll
  std::uint64_t Polls = 0;
  std::uint64_t PollsWithoutReply = 0;
  std::uint64_t RepliesWithoutValues = 0;
};

class TPollMetrics {
 public:
  // One poll has handed over: replied tells whether any reply text came, slot is the history
  // slot its decoding has filled, utcOffsetSeconds the offset in force at slot.Stamp.
  void Record(bool replied, const TRecData& slot, int utcOffsetSeconds);

  TPollMetricsSample Sample() const;

 private:
  mutable std::mutex mutex_;
  TPollMetricsSample sample_;
};

// The instant a local stamp names (UnixMillisecondsOf), in Unix seconds to the millisecond.
double UnixSecondsOf(TDateTime stamp, int utcOffsetSeconds);

}  // namespace vx
