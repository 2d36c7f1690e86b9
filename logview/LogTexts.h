#pragma once
// The texts the log window shows a person: instants in the viewer's local time with the user's
// separators, values with one decimal ("%.1f", the user's decimal separator), "--.-" when absent.

#include <QString>
#include <cstdint>
#include <optional>

#include "logview/LogSource.h"

namespace vx {

// "%RH", "°C", "°C DP".
QString QuantityName(TQuantity q);
QString UnitOf(TQuantity q);

// "yyyy/mm/dd hh:mm:ss" in local time.
QString InstantText(std::int64_t ms);
QString ValueText(std::optional<double> value);

// "2026/12/14 13:00:00  RH 45.3 %RH  T 21.5 °C  DP 8.1 °C"
QString PollText(const TLogPoll& poll);
// "2026/12/14 13:00:00 – 13:04:00  min / mean / max  RH 40.1 / 42.0 / 45.3 %RH  ..."
QString ColumnText(std::int64_t fromMs, std::int64_t toMs, const TEnvelopeColumn& column);
// "RH  min 30.1 (2026/12/14 04:10:00)  max 60.2 (...)  mean 45.0  measured 98.5 %"
QString StatisticsText(TQuantity q, const TQuantityStatistics& s);
// "TWPI 41.8 years (risk)  EMC 9.1 – 9.3 %  mould index max 0.00", each figure "…" until the
// range's polls are read.
QString PreservationText(const TPreservationStatistics& p);
// "14.9 s", "3 min 05 s", "2 h 07 min", "3 d 04 h 10 min": rounded, never cut.
QString DurationText(std::int64_t ms);
// "no polls from 2026/12/14 10:00:00 to 12:00:00 (2 h 00 min)"; tenths of a second for a
// stretch under a minute. One not yet located: "no polls for 12.5 s within ... - ...".
QString GapText(const TPollGap& gap);
QString SkippedText(const TSkippedLines& skipped);

}  // namespace vx
