/*
 * Keeps the latest poll's values and the running counts behind one mutex: Record folds in a poll,
 * and Sample hands out a consistent copy.
 */
#include "metrics/PollMetrics.h"

#include "sample/road/Sample.h"

namespace vx {

double UnixSecondsOf(TDateTime stamp, int utcOffsetSeconds) {
  // Dividing by 1000.0 keeps the fraction: 1,500 ms gives 1.5.
  return static_cast<double>(UnixMillisecondsOf(stamp, utcOffsetSeconds)) / 1000.0;
}

void TPollMetrics::Record(bool replied, const TRecData& slot, int utcOffsetSeconds) {
  // Without a reply the poll measured nothing, whatever else the slot holds.
  const std::optional<double> humidity = replied ? Measured(slot.RH) : std::nullopt;
  const std::optional<double> temperature = replied ? Measured(slot.Temp) : std::nullopt;
  const std::optional<double> dewPoint = replied ? Measured(slot.DP) : std::nullopt;
  const bool hasValue = humidity || temperature || dewPoint;

  const std::scoped_lock lock(mutex_);
  ++sample_.Polls;
  // A poll raises at most one of these two counters; a single measured value is enough to raise
  // neither.
  if (!replied) {
    ++sample_.PollsWithoutReply;
  } else if (!hasValue) {
    ++sample_.RepliesWithoutValues;
  }
  sample_.ProbeUp = replied;
  // Absent values overwrite older ones; only the reply time below outlives a poll without values.
  sample_.Humidity = humidity;
  sample_.Temperature = temperature;
  sample_.DewPoint = dewPoint;
  if (hasValue) sample_.LastReplyUnixSeconds = UnixSecondsOf(slot.Stamp, utcOffsetSeconds);
}

TPollMetricsSample TPollMetrics::Sample() const {
  const std::scoped_lock lock(mutex_);
  return sample_;
}

}  // namespace vx
