#pragma once
// What the measurement cycle publishes about each sample, as plain values: who listens (the
// session log, the metrics, the alarms, a live view) needs nothing of the window.

#include <QString>
#include <optional>

#include "sample/history/RecData.h"
#include "sample/road/Instant.h"

namespace vx {

// How one poll's transaction ended, in the terms a user acts on.
enum class TLinkOutcome {
  Answered,          // a whole reply line came
  Silent,            // the adapter opened, but no whole line came
  NoAdapter,         // no adapter at all, or the named device is not there (unplugged)
  PermissionDenied,  // the device is there, but this user may not open it
  NotOpened,         // the device would not open for another reason (held by another program)
};

// A value as it crosses the road: absent where the history holds NoValue. A negative value is
// a measurement too (a dew point below freezing).
inline std::optional<double> Measured(double value) {
  if (value == NoValue) return std::nullopt;
  return value;
}

// A poll has handed its reply over and the reply has been decoded into the current slot.
struct TPollAnswered {
  QString Reply;  // the reply text as collected; empty: the probe did not answer
  // The current slot after decoding: values NoValue where none was read, Stamp the instant of
  // the decoding when all three values were stored (else the tick's time).
  TRecData Slot{NoValue, NoValue, NoValue, 0};
  int UtcOffsetSeconds = 0;  // in force at Slot.Stamp
  bool HasSlot = false;      // false before the first tick: decoded, stored nowhere
  // How the transaction ended: whoever tells the user about the link reads it here.
  TLinkOutcome Outcome = TLinkOutcome::Answered;

  // What this poll measured: nothing without a reply or a slot, whatever else the slot holds.
  std::optional<double> RH() const { return Value(Slot.RH); }
  std::optional<double> Temp() const { return Value(Slot.Temp); }
  std::optional<double> DP() const { return Value(Slot.DP); }
  // The instant of Slot.Stamp, in milliseconds since 1970 UTC.
  std::int64_t UnixMs() const { return UnixMillisecondsOf(Slot.Stamp, UtcOffsetSeconds); }

 private:
  std::optional<double> Value(double value) const {
    if (Reply.isEmpty() || !HasSlot) return std::nullopt;
    return Measured(value);
  }
};

// The measurement has left a slot; its contents are final (at the next tick, at a stop, at the
// end). Each slot is closed once.
struct TSlotClosed {
  TRecData Slot{NoValue, NoValue, NoValue, 0};
  int UtcOffsetSeconds = 0;  // in force at Slot.Stamp

  std::optional<double> RH() const { return Measured(Slot.RH); }
  std::optional<double> Temp() const { return Measured(Slot.Temp); }
  std::optional<double> DP() const { return Measured(Slot.DP); }
  std::int64_t UnixMs() const { return UnixMillisecondsOf(Slot.Stamp, UtcOffsetSeconds); }
};

}  // namespace vx
