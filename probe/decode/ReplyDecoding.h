#pragma once
// Decoding one reply of the probe into the values of the current history slot and the texts
// of the read-outs and info boxes.

#include <QString>

#include "app/history/RecData.h"
#include "platform/format/DateTime.h"

namespace vx {

inline constexpr int kHumidityField = 1;
inline constexpr int kTemperatureField = 5;
inline constexpr int kDewPointField = 10;
inline constexpr int kValueFieldCount = 11;  // fields needed before the values are read
inline constexpr int kInfoFieldCount = 24;   // fields needed before the info texts are read

struct TDecodedReply {
  // "--.-" unless the value is present (0 or above): then its "%.1f" text with a point, the
  // only separator the seven-segment read-outs can show.
  QString RHText;
  QString TempText;
  QString DPText;
  // All three values were stored and the slot's Stamp became `now`.
  bool Stamped = false;
  // Set only when HasInfo: fields 23, 22, 17 and 16 with every "_" shown as a space again.
  bool HasInfo = false;
  QString Edit3;
  QString Edit4;
  QString Edit5;
  QString Edit6;
};

// Never fails: a field that is not a number stores NoValue; a value beyond the range of double
// ends the storing there (what was stored stays, Stamp keeps its earlier time). Stamp becomes
// `now` once all three values are stored. The fields are read in the probe's notation, with a
// point, whatever the user's settings. A null currentSlot stands for "no slot yet" (no tick
// since the history was initialised): the values are decoded and shown, but stored nowhere.
TDecodedReply DecodeReply(const QString& replyText, TRecData* currentSlot, TDateTime now);

}  // namespace vx
