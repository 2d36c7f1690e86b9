#pragma once
// What the alarm rules tell their outputs (the journal line, the hook, the desktop, the
// metrics), and the texts those outputs share.

#include <QString>

#include "alarms/AlarmInstant.h"
#include "alarms/AlarmRule.h"

namespace vx {

enum class TAlarmState {
  Firing,    // the condition has held for the rule's delay
  Resolved,  // the value came back beyond clear, or a reply came after a silence
  Reminder,  // still firing, the rule's repeat interval later
  // The measurement stopped while the rule was firing: the rule is no longer watched. Not a
  // recovery, so never told as "resolved"; the hook is not started for it.
  Unwatched,
};

struct TAlarmEvent {
  TAlarmState State = TAlarmState::Firing;
  QString Name;
  TAlarmQuantity Quantity = TAlarmQuantity::Humidity;
  // The value that caused the event (for a reminder or at the stop, the latest one); for a
  // silence, the seconds since the last answered poll (on resolution: the length of the gap).
  double Value = 0;
  double Limit = 0;     // for a silence, its duration in seconds
  TAlarmInstant Since;  // when the condition began to hold (the last reply before a silence)
  TAlarmInstant At;     // when the event happened
};

// "firing", "resolved", "reminder", "unwatched": the word of VX_STATE and the journal line.
QString StateWord(TAlarmState state);

// A number for machines and the journal: "." notation, the shortest text that reads back as
// the same double ("65.5", "45.25", "-3").
QString FormatAlarmNumber(double value);

// The value with its unit: "65.5 %RH", "21.5 °C", "12.5 s without a reply".
QString FormatAlarmValue(TAlarmQuantity quantity, double value);

}  // namespace vx
