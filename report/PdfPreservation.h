#pragma once
// The PDF's preservation page: the period's preservation index, wood's equilibrium moisture,
// the mould index and absolute humidity, each with a line on what it means and whose formula it
// is.

#include <QString>

#include "report/PdfPages.h"
#include "report/ReportContent.h"

namespace vx::report {

// Lays the page out on a page of its own.
void PreservationPage(TPages& pages, const TReportContent& c, const TNumbers& num);

// Growth stretches named one by one on the page; the others are summed.
inline constexpr size_t kGrowthStretchesListed = 10;

}  // namespace vx::report
