#pragma once
// The preservation figures' columns of the report's CSV, appended after all the others so that
// a reader of the older columns finds them where they were.

#include <QString>

#include "report/Statistics.h"

namespace vx::report {

// ",twpi_years,..." for the header row.
QString PreservationCsvHeader();
// The same columns for a day and for the totals row.
QString PreservationCsvCells(const TPreservationDay& day);
QString PreservationCsvCells(const TPreservationResult& period);

}  // namespace vx::report
