/*
 * Words one event as a line, chosen by its state; the value carries its unit, and an unwatched
 * rule gets a line too.
 */
#include "alarms/AlarmJournal.h"

namespace vx {

QString AlarmJournalLine(const TAlarmEvent& event) {
  const QString value = FormatAlarmValue(event.Quantity, event.Value);
  switch (event.State) {
    // A reminder repeats the time the condition began, so a line ten minutes on still says the
    // same since.
    case TAlarmState::Firing:
    case TAlarmState::Reminder:
      return QStringLiteral("%1 %2: %3 since %4")
          .arg(event.Name, StateWord(event.State), value, FormatIsoInstant(event.Since));
    case TAlarmState::Resolved:
      return QStringLiteral("%1 resolved: %2 at %3")
          .arg(event.Name, value, FormatIsoInstant(event.At));
    case TAlarmState::Unwatched:
      return QStringLiteral(
                 "%1 unwatched: the measurement stopped at %2 while it was firing "
                 "since %3 (last %4)")
          .arg(event.Name, FormatIsoInstant(event.At), FormatIsoInstant(event.Since), value);
  }
  return {};
}

}  // namespace vx
