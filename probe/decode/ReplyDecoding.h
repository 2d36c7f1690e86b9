#pragma once
// Decoding one reply of the probe: the three values into the current history slot, their
// display texts, and the probe's four descriptive texts.

#include <QString>

#include "platform/format/DateTime.h"
#include "sample/history/RecData.h"

namespace vx {

inline constexpr int kHumidityField = 1;
inline constexpr int kTemperatureField = 5;
inline constexpr int kDewPointField = 10;
inline constexpr int kValueFieldCount = 11;  // fields needed before the values are read
inline constexpr int kInfoFieldCount = 24;   // fields needed before the descriptive texts are read

// The current slot when there is none yet (no tick since the history was initialised).
inline constexpr TRecData* kNoSlotYet = nullptr;

struct TDecodedReply {
  // "--.-" unless the value is present (0 or above): then its "%.1f" text with a point, the
  // only separator a seven-segment glyph can show.
  QString RHText;
  QString TempText;
  QString DPText;
  // All three values were stored and the slot's Stamp became `now`.
  bool Stamped = false;
  // The probe's descriptive texts, named by the field that carries them (the probe does not
  // say what each one is), every "_" shown as a space again. Set only when HasInfo.
  bool HasInfo = false;
  QString InfoField23;
  QString InfoField22;
  QString InfoField17;
  QString InfoField16;
};

// Never fails: a field that is not a number stores NoValue; a value beyond the range of double
// ends the storing there (what was stored stays, Stamp keeps its earlier time). Stamp becomes
// `now` once all three values are stored. The fields are read in the probe's notation, with a
// point, whatever the user's settings. With kNoSlotYet the values are decoded and their texts
// made, but they are stored nowhere.
TDecodedReply DecodeReply(const QString& replyText, TRecData* currentSlot, TDateTime now);

}  // namespace vx
