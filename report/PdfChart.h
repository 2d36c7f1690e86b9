#pragma once
// The report's chart: the envelope and mean of each quantity per column, the bands shaded,
// %RH on the left axis and °C on the right as in the log window, and every stretch without
// polls marked, under the axis where it is narrower than a column.

#include <QPageSize>

#include "report/PdfPages.h"
#include "report/ReportContent.h"

namespace vx::report {

// Draws the chart at the cursor and moves the cursor below it.
void DrawChart(TPages& pages, const TReportContent& c, const TNumbers& num);

// The width of the chart's plot on a page of this size, in points.
double ChartPlotWidth(QPageSize::PageSizeId size);

}  // namespace vx::report
