/*
 * Turns the preservation figures of a day or of the whole period into cells of a CSV row. Both row
 * kinds go through Cells, so their shared columns cannot drift apart, and the five columns that
 * follow are filled in the totals row only. Every string begins with a comma because it is
 * appended to a row already begun.
 */
#include "report/PreservationCsv.h"

#include <cmath>

#include "preservation/PreservationIndex.h"

namespace vx::report {

namespace {

// Empty for no value; "." always, as in the other columns.
QString Number(double v, int decimals) {
  if (std::isnan(v)) return {};
  QString s = QString::number(v, 'f', decimals);
  // A small negative such as -0.001 comes out as "-0.00" at two decimals; the sign goes, so that
  // zero has one spelling.
  if (s.startsWith(u'-') && s.toDouble() == 0) s.remove(0, 1);
  return s;
}

// At 500 ms a poll, 7200 polls are 1.0000 h and a single one is 0.0001 h.
QString PollHours(uint64_t polls) {
  return Number(static_cast<double>(polls) * kPollMs / 3'600'000.0, 4);
}

// The columns both rows share; the mould's gaps and growth hours only the totals can say.
struct TCells {
  double TwpiYears;
  uint64_t TwpiLeftOut;
  // A reference: the spread passed in must outlive the call to Cells.
  const TSpread& Emc;
  uint64_t EmcBelow;
  uint64_t EmcAbove;
  double MouldMax;
  uint64_t MouldAtOrAbove1;
  const TSpread& Ah;
};

QString Cells(const TCells& c) {
  const QString rating =
      std::isnan(c.TwpiYears)
          ? QString()
          : QLatin1String(preservation::RatingName(preservation::RatingOf(c.TwpiYears)));
  return QStringLiteral(",%1,%2,%3,%4,%5,%6,%7,%8,%9")
             .arg(Number(c.TwpiYears, 2), rating)
             .arg(c.TwpiLeftOut)
             .arg(Number(c.Emc.Min, 2), Number(c.Emc.Mean, 2), Number(c.Emc.Max, 2),
                  PollHours(c.EmcBelow), PollHours(c.EmcAbove), Number(c.MouldMax, 3)) +
         QStringLiteral(",%1,%2,%3,%4")
             .arg(c.MouldAtOrAbove1)
             .arg(Number(c.Ah.Min, 2), Number(c.Ah.Mean, 2), Number(c.Ah.Max, 2));
}

}  // namespace

QString PreservationCsvHeader() {
  return QStringLiteral(
      ",twpi_years,twpi_rating,twpi_left_out_polls,emc_min,emc_mean,emc_max,emc_below_h,"
      "emc_above_h,mould_index_max,mould_index_1_h,ah_min,ah_mean,ah_max,emc_lower,emc_upper,"
      "mould_class,mould_growth_h,mould_gap_h");
}

QString PreservationCsvCells(const TPreservationDay& d) {
  // The five commas are five empty cells, which keep a day's row as long as the header.
  return Cells({d.TwpiYears, d.TwpiLeftOut, d.Emc, d.EmcBelow, d.EmcAbove, d.MouldMax,
                d.MouldHoursAtOrAbove1, d.Ah}) +
         QStringLiteral(",,,,,");
}

QString PreservationCsvCells(const TPreservationResult& p) {
  // The result's MouldMax starts at 0, so without a worked hour it is made absent here and the
  // cell stays empty.
  const double mouldMax = p.MouldHours == 0 ? logread::kAbsent : p.MouldMax;
  return Cells({p.TwpiYears, p.TwpiLeftOut, p.Emc, p.EmcBelow, p.EmcAbove, mouldMax,
                p.MouldHoursAtOrAbove1, p.Ah}) +
         QStringLiteral(",%1,%2,%3,%4,%5")
             .arg(Number(p.Options.EmcLower, 2), Number(p.Options.EmcUpper, 2),
                  QLatin1String(p.MouldClassName))
             .arg(p.MouldGrowthHours)
             .arg(p.MouldGapHours);
}

}  // namespace vx::report
