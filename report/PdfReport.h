#pragma once
// The report as a PDF: title block, chart, figures per quantity and band, daily swing and the
// table of days, with real (searchable) text. Needs a QGuiApplication (fonts).

#include <QLocale>
#include <QPageSize>
#include <QString>

#include "platform/base/Result.h"
#include "report/ReportContent.h"

namespace vx::report {

// A4, or Letter where the locale's users print on it.
QPageSize::PageSizeId PageSizeFor(const QLocale& locale);

// Writes the whole file or nothing (a temporary file renamed into place). Numbers take the
// locale's decimal separator, and the page its paper size.
TResult<void> WritePdf(const TReportContent& content, const QString& path,
                       const QLocale& locale = QLocale::system());

// The columns the chart of a page of this size draws: two per point of its width.
int ChartColumnsFor(QPageSize::PageSizeId size);

}  // namespace vx::report
