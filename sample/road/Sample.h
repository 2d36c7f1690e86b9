#pragma once
// What the measurement cycle publishes about each sample, as plain values: who listens (the
// session log, the metrics, the alarms, a live view) needs nothing of the window.

#include <QString>

#include "sample/history/RecData.h"

namespace vx {

// A poll has handed its reply over and the reply has been decoded into the current slot.
struct TPollAnswered {
  QString Reply;  // the reply text as collected; empty: the probe did not answer
  // The current slot after decoding: values NoValue where none was read, Stamp the instant of
  // the decoding when all three values were stored (else the tick's time).
  TRecData Slot{NoValue, NoValue, NoValue, 0};
  int UtcOffsetSeconds = 0;  // in force at Slot.Stamp
  bool HasSlot = false;      // false before the first tick: decoded, stored nowhere
};

// The measurement has left a slot; its contents are final (at the next tick, at a stop, at the
// end). Each slot is closed once.
struct TSlotClosed {
  TRecData Slot{NoValue, NoValue, NoValue, 0};
  int UtcOffsetSeconds = 0;  // in force at Slot.Stamp
};

}  // namespace vx
