#include "metrics/PollMetrics.h"

#include <cmath>

namespace vx {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::int64_t kDaysTo1970 = 25'569;  // from the stamps' day 0, 1899-12-30

// Only the sentinel is absent here: a negative temperature is a real one.
std::optional<double> Measured(double value) {
  if (value == NoValue) return std::nullopt;
  return value;
}

}  // namespace

double UnixSecondsOf(TDateTime stamp, int utcOffsetSeconds) {
  const std::int64_t localMs = std::llround(stamp * static_cast<double>(kMsPerDay));
  const std::int64_t unixMs =
      localMs - kDaysTo1970 * kMsPerDay - static_cast<std::int64_t>(utcOffsetSeconds) * 1000;
  return static_cast<double>(unixMs) / 1000.0;
}

void TPollMetrics::Record(bool replied, const TRecData& slot, int utcOffsetSeconds) {
  // Without a reply the poll measured nothing, whatever else the slot holds.
  const std::optional<double> humidity = replied ? Measured(slot.RH) : std::nullopt;
  const std::optional<double> temperature = replied ? Measured(slot.Temp) : std::nullopt;
  const std::optional<double> dewPoint = replied ? Measured(slot.DP) : std::nullopt;
  const bool hasValue = humidity || temperature || dewPoint;

  const std::scoped_lock lock(mutex_);
  ++sample_.Polls;
  if (!replied) {
    ++sample_.PollsWithoutReply;
  } else if (!hasValue) {
    ++sample_.RepliesWithoutValues;
  }
  sample_.ProbeUp = replied;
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
