/*
 * Keeps one flag per rule, matched by name: firing and reminder events set it, the other states
 * clear it, and one mutex keeps Snapshot from copying a row while Take changes it.
 */
#include "alarms/AlarmFiringTable.h"

namespace vx {

TAlarmFiringTable::TAlarmFiringTable(const std::vector<TAlarmRule>& rules) {
  rows_.reserve(rules.size());
  for (const TAlarmRule& rule : rules) rows_.push_back(TAlarmFiring{rule.Name, false});
}

void TAlarmFiringTable::Take(const TAlarmEvent& event) {
  const bool firing = event.State == TAlarmState::Firing || event.State == TAlarmState::Reminder;
  const std::lock_guard lock(mutex_);
  for (TAlarmFiring& row : rows_) {
    if (row.Name == event.Name) row.Firing = firing;
  }
}

std::vector<TAlarmFiring> TAlarmFiringTable::Snapshot() const {
  const std::lock_guard lock(mutex_);
  return rows_;
}

}  // namespace vx
