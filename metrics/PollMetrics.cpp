#include "metrics/PollMetrics.h"

#include "platform/format/DateTime.h"

namespace vx {
namespace {

// Only the sentinel is absent here: a negative temperature is a real one.
std::optional<double> Measured(double value) {
  if (value == NoValue) return std::nullopt;
  return value;
}

}  // namespace

void TPollMetrics::Record(bool replied, const TRecData& slot) {
  // Without a reply the poll measured nothing, whatever else the slot holds.
  const std::optional<double> humidity = replied ? Measured(slot.RH) : std::nullopt;
  const std::optional<double> temperature = replied ? Measured(slot.Temp) : std::nullopt;
  const std::optional<double> dewPoint = replied ? Measured(slot.DP) : std::nullopt;
  const bool hasValue = humidity || temperature || dewPoint;
  std::optional<double> decoded;
  if (hasValue) {
    decoded = static_cast<double>(QDateTimeFromDateTime(slot.Stamp).toMSecsSinceEpoch()) / 1000.0;
  }

  const std::scoped_lock lock(mutex_);
  ++sample_.Polls;
  if (!replied) {
    ++sample_.PollsWithoutReply;
  } else if (!hasValue) {
    ++sample_.RepliesWithoutValues;
  }
  sample_.Humidity = humidity;
  sample_.Temperature = temperature;
  sample_.DewPoint = dewPoint;
  if (decoded) sample_.LastReplyUnixSeconds = decoded;
}

TPollMetricsSample TPollMetrics::Sample() const {
  const std::scoped_lock lock(mutex_);
  return sample_;
}

}  // namespace vx
