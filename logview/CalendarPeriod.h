#pragma once
// The calendar periods the log window offers by name: a week from the first day of the week of
// the user's locale, a month from its 1st, in local time (so a week or a month that holds a
// change of summer time is an hour shorter or longer), and the steps to the one before or after.

#include <QtGlobal>
#include <cstdint>

#include "logview/ViewRange.h"

namespace vx {

enum class TPeriod { None, Week, Month };

// The period of kind `period` (Week or Month) that holds `instantMs`.
TViewRange CalendarPeriod(TPeriod period, std::int64_t instantMs, Qt::DayOfWeek firstDay);

// The period `steps` periods after (before, when negative) the one that starts at fromMs.
TViewRange StepPeriod(TPeriod period, std::int64_t fromMs, int steps, Qt::DayOfWeek firstDay);

}  // namespace vx
