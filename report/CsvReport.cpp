/*
 * Turns a finished report into one CSV text: a heading row, one row per day entry, a totals row,
 * then short rows counting what was unreadable, implausible, merged or left out. CsvText appends
 * these in order to one string, and the small helpers format numbers, hours, band cells and quoted
 * text. The rows share no column table: the heading, day and totals blocks must list the same
 * cells in the same order, so a column added to one has to be added to all three. WriteCsv encodes
 * the text and hands it to the file writer.
 */
#include "report/CsvReport.h"

#include <cmath>

#include "platform/base/WholeFile.h"
#include "report/PreservationCsv.h"

namespace vx::report {

namespace {

const char* const kShort[kQuantities] = {"rh", "t", "dp"};

// Empty for no value; "." always.
QString Number(double v, int decimals) {
  if (std::isnan(v)) return {};
  QString s = QString::number(v, 'f', decimals);
  // A small negative value can round to zero and keep its sign: -0.004 with 2 decimals gives
  // "-0.00", which becomes "0.00" here.
  if (s.startsWith(u'-') && s.toDouble() == 0) s.remove(0, 1);
  return s;
}

QString Hours(int64_t ms) {
  return Number(static_cast<double>(ms) / 3'600'000.0, 4);
}

// An unset (NaN) bound is left blank: humidity with only an upper bound of 60 reads "rh ..60.00".
// No comma can occur, so the heading needs no quoting.
QString BandName(const TBand& b) {
  const auto bound = [](double v) { return std::isnan(v) ? QString() : Number(v, 2); };
  return QStringLiteral("%1 %2..%3")
      .arg(QLatin1String(kShort[static_cast<int>(b.Quantity)]), bound(b.Lower), bound(b.Upper));
}

// Six cells in the order of the band headings. Percentages are shares of the three counts
// together, not of the period: 30, 10 and 0 give 75.0, 25.0 and 0.0. With no counts the hours read
// 0.0000 and the percentages stay empty, which avoids dividing by zero.
QString BandCells(uint64_t inside, uint64_t below, uint64_t above) {
  const uint64_t all = inside + below + above;
  const auto pct = [&](uint64_t n) {
    return all == 0 ? QString()
                    : Number(100.0 * static_cast<double>(n) / static_cast<double>(all), 1);
  };
  const auto h = [](uint64_t n) { return Hours(static_cast<int64_t>(n) * kPollMs); };
  return QStringLiteral(",%1,%2,%3,%4,%5,%6")
      .arg(h(inside), h(below), h(above), pct(inside), pct(below), pct(above));
}

// A text cell, quoted when it holds a separator, a quote or a line break (RFC 4180).
QString TextCell(const QString& text) {
  if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
      !text.contains(u'\r')) {
    return text;
  }
  // Inner quotes are doubled before the outer pair goes on: 5" pipe becomes "5"" pipe".
  return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

}  // namespace

QString CsvText(const TReportContent& c) {
  const TStatisticsResult& s = c.Stats;
  QString out;
  out += QStringLiteral("day,start,end,hours,polls,empty_polls,measured_percent");
  for (const char* q : kShort) {
    out += QStringLiteral(",%1_min,%1_mean,%1_max").arg(QLatin1String(q));
  }
  for (const TBandStats& b : s.Bands) {
    const QString n = BandName(b.Band);
    out += QStringLiteral(
               ",%1 inside_h,%1 below_h,%1 above_h,%1 inside_percent,%1 below_percent,"
               "%1 above_percent")
               .arg(n);
  }
  // The period's own figures, in the totals row only.
  for (const char* q : kShort) {
    out += QStringLiteral(",%1_sd,%1_min_at,%1_max_at,%1_measured_h").arg(QLatin1String(q));
  }
  // What was measured, when the user named it: in the totals row.
  const bool labelled = !c.Labels.Empty();
  if (labelled) out += QStringLiteral(",title,location,object,probe_id");
  // No comma is added here, so this heading and its cells must bring their own leading one.
  out += PreservationCsvHeader();
  out += u'\n';
  const auto iso = [&](int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, c.Zone).toString(Qt::ISODateWithMs);
  };
  for (const TDayStats& d : s.Days) {
    // A stretch without a poll is one row, however many days it spans.
    out += QStringLiteral("%1,%2,%3,%4,%5,%6,%7")
               .arg(d.NoPolls() ? QStringLiteral("no polls") : d.Date.toString(Qt::ISODate),
                    iso(d.StartMs), iso(d.EndMs), Hours(d.LengthMs()))
               .arg(d.Polls)
               .arg(d.Polls - d.AnyMeasured)
               .arg(Number(100.0 * d.MeasuredShare, 1));
    for (int q = 0; q < kQuantities; ++q) {
      out += QStringLiteral(",%1,%2,%3")
                 .arg(Number(d.Min[q], 2), Number(d.Mean[q], 2), Number(d.Max[q], 2));
    }
    // The headings came from the period's bands, so a day must hold as many, in the same order, or
    // later cells shift.
    for (const auto& b : d.Bands) out += BandCells(b.Inside, b.Below, b.Above);
    // Four empty cells per quantity keep the place of the totals-only figures.
    out += QStringLiteral(",,,,").repeated(kQuantities);
    if (labelled) out += QStringLiteral(",,,,");
    out += PreservationCsvCells(d.Preservation);
    out += u'\n';
  }
  // The totals: measured share of the period from the polls with any value.
  const uint64_t anyMeasured = s.Polls - s.EmptyPolls;
  const int64_t period = s.ToMs - s.FromMs;
  // Each poll counts for kPollMs, so closely spaced polls could add up to more than the period;
  // the share is capped at 1.
  const double share =
      period > 0
          ? std::min(1.0, static_cast<double>(anyMeasured * kPollMs) / static_cast<double>(period))
          : 0.0;
  out += QStringLiteral("total,%1,%2,%3,%4,%5,%6")
             .arg(iso(s.FromMs), iso(s.ToMs), Hours(period))
             .arg(s.Polls)
             .arg(s.EmptyPolls)
             .arg(Number(100.0 * share, 1));
  for (const TQuantityStats& q : s.Quantity) {
    out += QStringLiteral(",%1,%2,%3").arg(Number(q.Min, 2), Number(q.Mean, 2), Number(q.Max, 2));
  }
  for (const TBandStats& b : s.Bands) out += BandCells(b.Inside, b.Below, b.Above);
  for (const TQuantityStats& q : s.Quantity) {
    // Without a measured value there is no instant of an extreme, so its cells stay empty instead
    // of showing a meaningless date.
    const bool any = q.Measured > 0;
    out += QStringLiteral(",%1,%2,%3,%4")
               .arg(Number(q.StdDev, 3), any ? iso(q.MinAtMs) : QString(),
                    any ? iso(q.MaxAtMs) : QString(), Hours(q.MeasuredMs));
  }
  if (labelled) {
    for (const QString* label :
         {&c.Labels.Title, &c.Labels.Location, &c.Labels.Object, &c.Labels.ProbeId}) {
      out += u',' + TextCell(*label);
    }
  }
  out += PreservationCsvCells(s.Preservation);
  out += u'\n';
  // What the figures do not hold, a row each after the totals.
  for (const TFileTrouble& t : c.Troubles) {
    // The path is filled in last, so a "%1" inside it is not taken for a placeholder.
    if (t.Unreadable > 0)
      out += QStringLiteral("unreadable_lines,%1,%2\n").arg(t.Unreadable).arg(TextCell(t.Path));
    if (t.CutOff > 0)
      out += QStringLiteral("cut_off_lines,%1,%2\n").arg(t.CutOff).arg(TextCell(t.Path));
  }
  if (s.ImplausiblePolls > 0) {
    out += QStringLiteral("implausible_polls,%1,%2,%3\n")
               .arg(s.ImplausiblePolls)
               .arg(iso(s.FirstImplausibleMs), iso(s.LastImplausibleMs));
  }
  // The merged count includes the conflicting ones: 5 and 2 give merged_polls,7 and
  // conflicting_polls,2.
  if (c.MergedPolls + c.ConflictingPolls > 0) {
    out += QStringLiteral("merged_polls,%1\nconflicting_polls,%2\n")
               .arg(c.MergedPolls + c.ConflictingPolls)
               .arg(c.ConflictingPolls);
  }
  if (c.CopiedFilePolls > 0) out += QStringLiteral("copied_file_polls,%1\n").arg(c.CopiedFilePolls);
  for (const TPollGroup& g : c.LeftOut) {
    out +=
        QStringLiteral("left_out_polls,%1,%2,%3\n").arg(g.Polls).arg(iso(g.FirstMs), iso(g.LastMs));
  }
  return out;
}

TResult<void> WriteCsv(const TReportContent& content, const QString& path) {
  return WriteWholeFile(path, CsvText(content).toUtf8());
}

}  // namespace vx::report
