#pragma once
// The figures of the measurement that a monitoring system reads: the latest completed poll's
// values and counts of how the polls went. Fed on the user-interface thread, read by any
// thread; both sides hold the lock only while they copy a few numbers.

#include <cstdint>
#include <mutex>
#include <optional>

#include "app/history/RecData.h"

namespace vx {

struct TPollMetricsSample {
  // The latest completed poll's values; empty while the value is NoValue.
  std::optional<double> Humidity;
  std::optional<double> Temperature;
  std::optional<double> DewPoint;
  // When the last reply that carried a value was decoded, in seconds since 1970 UTC.
  std::optional<double> LastReplyUnixSeconds;
  std::uint64_t Polls = 0;
  std::uint64_t PollsWithoutReply = 0;
  std::uint64_t RepliesWithoutValues = 0;
};

class TPollMetrics {
 public:
  // One poll has handed over: replied tells whether any reply text came, slot is the history
  // slot its decoding has filled.
  void Record(bool replied, const TRecData& slot);

  TPollMetricsSample Sample() const;

 private:
  mutable std::mutex mutex_;
  TPollMetricsSample sample_;
};

}  // namespace vx
