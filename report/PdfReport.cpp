/*
 * Writes the climate report as a PDF by running one layout routine twice over the same content.
 * The first run has no painter and yields the page count and the pages on which the appendix's
 * parts begin; the second draws, with those numbers at hand for footers and references. Lists in
 * the body share one vector for what they leave over, and the appendix works through it in the
 * same order, so a rest's index ties its reference to its page. Both runs must therefore make the
 * same calls and move the cursor alike. The file is committed only after painter and writer are
 * done.
 */
#include "report/PdfReport.h"

#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

#include "platform/base/WholeFile.h"
#include "platform/format/FormatSettings.h"
#include "report/PdfChart.h"
#include "report/PdfLists.h"
#include "report/PdfPages.h"
#include "report/PdfPreservation.h"

namespace vx::report {

namespace {

// This table and the two below are indexed by quantity number, which is also a band's quantity
// cast to int, so all three must keep the same order.
const char* const kNames[kQuantities] = {"Relative humidity", "Temperature", "Dew point"};
const char* const kShort[kQuantities] = {"rh", "t", "dp"};
const char* const kUnits[kQuantities] = {"%", "\u00b0C", "\u00b0C"};
// Values of rh, t and dp in every table to this many decimals; their spread to two.
constexpr int kValueDecimals = 1;

// The degree sign takes more than one byte in UTF-8, so units are decoded as such, while the plain
// ASCII names elsewhere go through QLatin1String.
QString Unit(int q) {
  return QString::fromUtf8(kUnits[q]);
}

// A NaN bound leaves the band open on that side. Bounds of 40 and 60 for humidity give "rh 40.0 to
// 60.0 %", an upper bound alone "rh ≤ 60.0 %". The same text names the band in the table and over
// its excursions, so a reader can match them.
QString BandText(const TBand& b, const TNumbers& num) {
  const int q = static_cast<int>(b.Quantity);
  QString range;
  if (std::isnan(b.Lower)) {
    range = QStringLiteral("\u2264 %1").arg(num(b.Upper));
  } else if (std::isnan(b.Upper)) {
    range = QStringLiteral("\u2265 %1").arg(num(b.Lower));
  } else {
    range = QStringLiteral("%1 to %2").arg(num(b.Lower), num(b.Upper));
  }
  return QStringLiteral("%1 %2 %3").arg(QLatin1String(kShort[q]), range, Unit(q));
}

// A section's heading, kept on a page with the first lines below it.
void Heading(TPages& pages, const QString& text) {
  const QFont head = Font(11, true);
  // 16.5 points for the heading and 51 for four lines of 8.5 points, 67.5 in all, asked for before
  // anything is drawn.
  pages.Need(head.pointSizeF() * 1.5 + 4 * 8.5 * 1.5);
  pages.Line(text, head);
}

// What the page is about, what it was made from and by.
void TitleBlock(TPages& pages, const TReportContent& c) {
  const TStatisticsResult& s = c.Stats;
  const QFont body = Font(8.5);
  const QFont bold = Font(8.5, true);
  // The footnote is only stored here, so it has to be set before the first page is closed.
  pages.Footnote(
      QStringLiteral("Every poll with a value weighs 500 ms: times and shares are counted from "
                     "the polls. %1 polls in the period, %2 of them empty (no value). Standard "
                     "deviation: of the population (divided by the number of polls).")
          .arg(s.Polls)
          .arg(s.EmptyPolls));
  pages.Line(QStringLiteral("Climate report"), Font(16, true));
  pages.Advance(4);
  if (!c.Labels.Title.isEmpty()) pages.Paragraph(c.Labels.Title, Font(12, true));
  // Pointers avoid copying the labels; an empty label is passed over and leaves no gap.
  const std::pair<const char*, const QString*> labels[] = {
      {"Location", &c.Labels.Location}, {"Object", &c.Labels.Object}, {"Probe", &c.Labels.ProbeId}};
  for (const auto& [name, value] : labels) {
    if (!value->isEmpty())
      pages.Paragraph(QStringLiteral("%1: %2").arg(QLatin1String(name), *value), bold);
  }
  // The offset is in seconds and holds for the start of the period only, since summer time may
  // begin or end within it. The sign is printed apart from the size: -18000 becomes "-" and
  // "05:00".
  const int offset = c.Zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(s.FromMs, c.Zone));
  pages.Line(QStringLiteral("Period: %1").arg(PeriodText(s.FromMs, s.ToMs, c.Zone)), bold);
  pages.Line(QStringLiteral("Time zone: %1 (UTC%2%3 at the start); all times below are local")
                 .arg(QString::fromUtf8(c.Zone.id()),
                      offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                 .arg(QTime(0, 0).addSecs(std::abs(offset)).toString(QStringLiteral("HH:mm"))),
             body);
  // At most five names are written out: eight files give five names and "and 3 more".
  const int shown = std::min<int>(static_cast<int>(c.Files.size()), 5);
  QString files = c.Files.mid(0, shown).join(QStringLiteral(", "));
  if (c.Files.size() > shown) files += QStringLiteral(" and %1 more").arg(c.Files.size() - shown);
  pages.Line(QStringLiteral("Files read: %1").arg(files), body);
  for (const QString& notice : NoticeLines(c)) pages.Line(notice, bold);
  // A date-time with a fixed offset prints that offset in ISO form, which one in plain local time
  // would not, so the moment stays clear in any zone.
  pages.Line(
      QStringLiteral("Made by VelmorixHC2 %1 on %2")
          .arg(c.Version, c.MadeAt.toOffsetFromUtc(c.MadeAt.offsetFromUtc()).toString(Qt::ISODate)),
      body);
  pages.Advance(8);
}

void QuantityTable(TPages& pages, const TReportContent& c, const TNumbers& num) {
  Heading(pages, QStringLiteral("Per quantity"));
  // Nine widths for nine cells, adding up to the full width; a new column has to take its share
  // from the others.
  const std::vector<double> widths = {0.09, 0.06, 0.22, 0.06, 0.22, 0.07, 0.09, 0.09, 0.10};
  Row(pages, widths,
      {QStringLiteral("Quantity"), QStringLiteral("Min"), QStringLiteral("at"),
       QStringLiteral("Max"), QStringLiteral("at"), QStringLiteral("Mean"),
       QStringLiteral("Std dev"), QStringLiteral("Hours"), QStringLiteral("Share")},
      Font(8.5, true));
  for (int q = 0; q < kQuantities; ++q) {
    const TQuantityStats& x = c.Stats.Quantity[q];
    // Without a measured poll there is no moment of the minimum or maximum, so those two cells
    // stay blank.
    const bool any = x.Measured > 0;
    Row(pages, widths,
        {QStringLiteral("%1 (%2)").arg(QLatin1String(kShort[q]), Unit(q)),
         num(x.Min, kValueDecimals), any ? num.Instant(x.MinAtMs, c.Zone) : QString(),
         num(x.Max, kValueDecimals), any ? num.Instant(x.MaxAtMs, c.Zone) : QString(),
         num(x.Mean, kValueDecimals), num(x.StdDev, 2), num.Hours(x.MeasuredMs),
         num.Percent(x.MeasuredShare)},
        Font(8.5));
  }
  pages.Advance(6);
}

// The humidity's stretches (the probe gives all three or none); another quantity's are listed
// only when they differ.
void NotMeasuredLists(TPages& pages, const TReportContent& c, const TNumbers& num,
                      const std::vector<int>& appendixPages, std::vector<TListRest>& rests) {
  // These lists come before the bands' lists in both runs, so their rests take the first places in
  // the shared vector.
  const TStatisticsResult& s = c.Stats;
  for (int q = 0; q < kQuantities; ++q) {
    const TQuantityStats& x = s.Quantity[q];
    // Humidity is listed in any case. Another quantity is passed over when its total time without
    // a value equals humidity's; the totals are compared, not the single stretches.
    if (q > 0 && x.NotMeasuredMs == s.Quantity[0].NotMeasuredMs) continue;
    // The number of rests so far is the index the next one would get. With two rests noted and
    // pages 7, 9 and 12 from the dry run, this list is given page 12. In the dry run the vector is
    // empty and the page is 0.
    const int page = rests.size() < appendixPages.size() ? appendixPages[rests.size()] : 0;
    LayOutList(pages, StretchList(QLatin1String(kShort[q]), x, num), c, num, page, rests);
    pages.Advance(4);
  }
}

void BandTable(TPages& pages, const TReportContent& c, const TNumbers& num) {
  pages.Advance(4);
  Heading(pages, QStringLiteral("Per band (hours and share of the measured time; a value on a "
                                "bound is inside)"));
  // The three value columns are equally wide, since each holds both hours and a share.
  const std::vector<double> widths = {0.22, 0.26, 0.26, 0.26};
  Row(pages, widths,
      {QStringLiteral("Band"), QStringLiteral("Inside"), QStringLiteral("Below"),
       QStringLiteral("Above")},
      Font(8.5, true));
  for (const TBandStats& b : c.Stats.Bands) {
    // Takes the time and the poll count of the same part of the band: hours come from the first,
    // the share from the second.
    const auto cell = [&](int64_t ms, uint64_t polls) {
      return QStringLiteral("%1 h  %2").arg(num.Hours(ms), num.Percent(b.Share(polls)));
    };
    Row(pages, widths,
        {BandText(b.Band, num), cell(b.InsideMs(), b.Inside), cell(b.BelowMs(), b.Below),
         cell(b.AboveMs(), b.Above)},
        Font(8.5));
  }
}

void ExcursionLists(TPages& pages, const TReportContent& c, const TNumbers& num,
                    const std::vector<int>& appendixPages, std::vector<TListRest>& rests) {
  // The bands keep the order of the table above, and the index into the page numbers runs on from
  // the lists already laid out.
  for (const TBandStats& b : c.Stats.Bands) {
    pages.Advance(6);
    const int page = rests.size() < appendixPages.size() ? appendixPages[rests.size()] : 0;
    LayOutList(
        pages,
        ExcursionList(BandText(b.Band, num), b, Unit(static_cast<int>(b.Band.Quantity)), num), c,
        num, page, rests);
  }
}

void DailySwing(TPages& pages, const TReportContent& c, const TNumbers& num) {
  pages.Advance(8);
  Heading(pages, QStringLiteral("Daily swing (maximum minus minimum of a local day)"));
  const std::vector<double> widths = {0.3, 0.2, 0.25, 0.25};
  Row(pages, widths,
      {QStringLiteral("Quantity"), QStringLiteral("Largest"), QStringLiteral("on"),
       QStringLiteral("Mean of the days")},
      Font(8.5, true));
  // The largest swing comes ready from the statistics, while the mean over the days is formed
  // here.
  for (int q = 0; q < kQuantities; ++q) {
    double sum = 0;
    int n = 0;
    for (const TDayStats& d : c.Stats.Days) {
      // A day without a value has no swing and must not lower the mean: swings of 4 and 6 with one
      // empty day give 5.0, not 3.3.
      if (d.Measured[q] == 0) continue;
      sum += d.Swing(q);
      ++n;
    }
    const TQuantityStats& x = c.Stats.Quantity[q];
    // With no day counted, the absent marker replaces a division by zero, and an invalid date
    // leaves its cell blank.
    Row(pages, widths,
        {QStringLiteral("%1 (%2)").arg(QLatin1String(kNames[q]), Unit(q)),
         num(x.LargestSwing, kValueDecimals),
         x.LargestSwingDay.isValid() ? x.LargestSwingDay.toString(Qt::ISODate) : QString(),
         n > 0 ? num(sum / n, kValueDecimals) : num(logread::kAbsent)},
        Font(8.5));
  }
}

// A band in a column's header: "rh 40.0–60.0 %".
QString BandHeader(const TBand& b, const TNumbers& num) {
  // Shorter than the band's name in the other tables, to suit a narrow column. The spaces matter:
  // the table of days may turn them into line breaks.
  const int q = static_cast<int>(b.Quantity);
  const QString lower = std::isnan(b.Lower) ? QStringLiteral("≤ ") : num(b.Lower);
  const QString upper = std::isnan(b.Upper) ? QString() : num(b.Upper);
  const QString range = std::isnan(b.Lower)   ? QStringLiteral("≤ %1").arg(upper)
                        : std::isnan(b.Upper) ? QStringLiteral("≥ %1").arg(lower)
                                              : QStringLiteral("%1–%2").arg(lower, upper);
  return QStringLiteral("%1 %2 %3").arg(QLatin1String(kShort[q]), range, Unit(q));
}

// The days, on pages of their own, the header repeated on each: the figures of each quantity,
// then each band's share inside, below and above as in the CSV.
void DaysTable(TPages& pages, const TReportContent& c, const TNumbers& num) {
  const TStatisticsResult& s = c.Stats;
  pages.NewPage();
  const size_t bands = s.Bands.size();
  // Three shares a band while they fit; from two bands on, the share inside alone.
  const bool allShares = bands <= 1;
  // Day, hours and measured share take a quarter of the width together; the columns added below
  // divide the other three quarters.
  std::vector<double> widths = {0.10, 0.06, 0.09};
  // Ten value columns follow: minimum, mean and maximum of three quantities, and the preservation
  // index. Without bands they take 10 × 0.075 = 0.75 and fill the row; with bands they shrink to
  // 0.5 in all.
  const double valueWidth = bands == 0 ? 0.075 : 0.05;
  // The day's preservation index as wide as a value; its rating is said in the title.
  for (int i = 0; i <= 3 * kQuantities; ++i) widths.push_back(valueWidth);
  // The 0.25 stands for the three leading columns. With bands, 1 - 0.25 - 0.5 leaves 0.25: all of
  // it for one band, 0.125 each for two. Without bands the loop below does not run, so nothing is
  // divided by zero.
  const double rest = 1.0 - 0.25 - (3 * kQuantities + 1) * valueWidth;
  for (size_t b = 0; b < bands; ++b) widths.push_back(rest / static_cast<double>(bands));

  // The trailing line break gives these one-word headers two lines, like those of the quantities
  // beside them.
  QStringList header = {QStringLiteral("Day\n"), QStringLiteral("Hours\n"),
                        QStringLiteral("Measured\n")};
  for (int q = 0; q < kQuantities; ++q) {
    for (const char* what : {"min", "mean", "max"}) {
      header << QStringLiteral("%1 %2\n%3")
                    .arg(QLatin1String(kShort[q]), Unit(q), QLatin1String(what));
    }
  }
  header << QStringLiteral("TWPI\nyears");
  // With several bands each space becomes a line break, so "rh 40.0–60.0 %" stands as three short
  // lines with "inside %" as the fourth, and fits the narrow column.
  for (const TBandStats& b : s.Bands) {
    header << (allShares
                   ? BandHeader(b.Band, num) + QStringLiteral("\n% in/below/above")
                   : BandHeader(b.Band, num).replace(u' ', u'\n') + QStringLiteral("\ninside %"));
  }
  const QFont small = Font(7.5);
  const QFont smallBold = Font(7, true);
  pages.Line(QStringLiteral("Days (local time; a day cut by summer time has 23 or 25 hours)"),
             Font(11, true));
  pages.Line(QStringLiteral("TWPI: the day's time-weighted preservation index in years, a risk "
                            "below 45, OK from 45, good from 75 (see Preservation)"),
             Font(7.5));
  Row(pages, widths, header, smallBold);
  for (const TDayStats& d : s.Days) {
    // Asks for the row's height first, so that after a page turn the header is drawn above the row
    // and not below it.
    if (pages.Need(small.pointSizeF() * 1.5)) Row(pages, widths, header, smallBold);
    // Such a day gets one line of text instead of a row of absent values, naming the local times
    // it covers.
    if (d.NoPolls()) {
      pages.Line(QStringLiteral("No polls from %1 to %2")
                     .arg(LocalText(d.StartMs, c.Zone), LocalText(d.EndMs, c.Zone)),
                 small);
      continue;
    }
    // The day's real length is printed, so a day on which the clocks change shows 23.0 or 25.0
    // hours.
    QStringList cells = {d.Date.toString(Qt::ISODate),
                         num(static_cast<double>(d.LengthMs()) / 3'600'000.0),
                         num.Percent(d.MeasuredShare)};
    for (int q = 0; q < kQuantities; ++q) {
      cells << num(d.Min[q], kValueDecimals) << num(d.Mean[q], kValueDecimals)
            << num(d.Max[q], kValueDecimals);
    }
    cells << num(d.Preservation.TwpiYears);
    // The day's band counts must stand in the order of the report's bands, as the headers and
    // widths were built from those.
    for (const TDayStats::TBandCounts& b : d.Bands) {
      // The base is the day's polls sorted into this band's three parts: 75 inside, 15 below and
      // 10 above give "75.0/15.0/10.0". Each share is rounded by itself, so the three need not add
      // up to exactly 100. The sign is left to the header.
      const uint64_t all = b.Inside + b.Below + b.Above;
      const auto pct = [&](uint64_t n) {
        return all == 0 ? num(logread::kAbsent)
                        : num(100.0 * static_cast<double>(n) / static_cast<double>(all));
      };
      // The same switch chose the header's wording, so cell and header agree.
      cells << (allShares
                    ? QStringLiteral("%1/%2/%3").arg(pct(b.Inside), pct(b.Below), pct(b.Above))
                    : pct(b.Inside));
    }
    Row(pages, widths, cells, small);
  }
}

// The lists' rests, each on from where the body stopped; the page each begins on.
std::vector<int> Appendix(TPages& pages, const TReportContent& c, const TNumbers& num,
                          const std::vector<TListRest>& rests) {
  std::vector<int> found;
  // With no rest there is no page turn and no heading, and the empty result makes the lists fall
  // back to page 0.
  if (rests.empty()) return found;
  pages.NewPage();
  pages.Line(QStringLiteral("Appendix: the lists in full"), Font(11, true));
  pages.Advance(4);
  // One page number for each rest, in the order they were noted; the lists in the drawing run rely
  // on that when they look up their page by index.
  for (const TListRest& rest : rests) found.push_back(LayOutRest(pages, rest, c, num));
  return found;
}

void SignatureBlock(TPages& pages) {
  const QFont body = Font(9);
  const double line = 30;
  pages.Advance(16);
  // Asks for 120 points at once, enough for the heading and three lines of 30 points, so that the
  // block to be signed is not split over two pages.
  pages.Need(3 * line + 30);
  pages.Line(QStringLiteral("Checked"), Font(11, true));
  pages.Advance(6);
  for (const char* label : {"Checked by", "Date", "Signature"}) {
    // 16.5 points here and 13.5 after the label make 30 for each entry, leaving room above the
    // rule to write by hand.
    pages.Advance(line - body.pointSizeF() * 1.5);
    pages.Text(pages.Left(), 90, QString::fromLatin1(label), body);
    // The dry run has no painter. Only the drawing depends on it; the cursor moves outside this
    // test, so both runs count the same pages.
    if (QPainter* p = pages.Painter(); p != nullptr) {
      const double y = pages.Y() + body.pointSizeF() * 1.3;
      p->setPen(QPen(Qt::black, 0.5));
      p->drawLine(QPointF(pages.Left() + 90, y), QPointF(pages.Left() + 330, y));
    }
    pages.Advance(body.pointSizeF() * 1.5);
  }
}

// The whole report; `appendixPages` are the pages the lists' rests begin on, as the run
// before found them (empty in the first run). Returns the pages this run found.
std::vector<int> Layout(TPages& pages, const TReportContent& c, const TNumbers& num,
                        const std::vector<int>& appendixPages) {
  // Starts empty in each run, so the indexes of the rests agree between the two.
  std::vector<TListRest> rests;
  TitleBlock(pages, c);
  DrawChart(pages, c, num);
  QuantityTable(pages, c, num);
  NotMeasuredLists(pages, c, num, appendixPages, rests);
  // Without a band both the table and its lists are left out, headings included.
  if (!c.Stats.Bands.empty()) {
    BandTable(pages, c, num);
    ExcursionLists(pages, c, num, appendixPages, rests);
  }
  DailySwing(pages, c, num);
  PreservationPage(pages, c, num);
  DaysTable(pages, c, num);
  // Has to come after every list in the body, since only then are all the rests known.
  std::vector<int> found = Appendix(pages, c, num, rests);
  SignatureBlock(pages);
  // Closes the last page with its footer, which no later page turn would do.
  pages.Finish();
  return found;
}

}  // namespace

// The measuring system alone does not settle the paper: the territories listed get Letter even
// where the locale is metric. Everything else gets A4.
QPageSize::PageSizeId PageSizeFor(const QLocale& locale) {
  if (locale.measurementSystem() == QLocale::ImperialUSSystem) return QPageSize::Letter;
  switch (locale.territory()) {
    case QLocale::UnitedStates:
    case QLocale::Canada:
    case QLocale::Mexico:
    case QLocale::Philippines:
    case QLocale::Chile:
    case QLocale::Colombia:
    case QLocale::Venezuela:
    case QLocale::CostaRica:
    case QLocale::Guatemala:
    case QLocale::PuertoRico:
      return QPageSize::Letter;
    default:
      return QPageSize::A4;
  }
}

// Two columns to a point of plot width, the fraction dropped: a width of 480.3 points gives 960
// columns.
int ChartColumnsFor(QPageSize::PageSizeId size) {
  return static_cast<int>(ChartPlotWidth(size) * 2);
}

TResult<void> WritePdf(const TReportContent& content, const QString& path, const QLocale& locale) {
  const QPageSize::PageSizeId sizeId = PageSizeFor(locale);
  // Points are the unit of the whole layout, and both runs get this same size, or their line and
  // page breaks would differ.
  const QSizeF page = QPageSize(sizeId).size(QPageSize::Point);
  const TNumbers num(TFormatSettings::FromLocale(locale).DecimalSeparator);

  // Dry runs count the pages and find where the appendix's parts begin; a page number's width
  // never changes the lines, so the second run agrees with the third.
  TPages dry(nullptr, nullptr, page, 0);
  const std::vector<int> appendixPages = Layout(dry, content, num, {});
  // The cursor's page number after a full layout is the page count, so it is read only once that
  // run is over.
  const int total = dry.Page();

  TWholeFile file(path);
  // Returns before any PDF object exists if the file cannot be begun.
  if (auto begun = file.Begin(); !begun) return begun;
  {
    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(sizeId));
    // The layout keeps its own margin of 42 points inside the full page; a margin in the writer
    // would be added to it and shift everything.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);  // a device unit is a point
    const QString period = PeriodText(content.Stats.FromMs, content.Stats.ToMs, content.Zone);
    writer.setTitle(
        content.Labels.Title.isEmpty()
            ? QStringLiteral("Climate report %1").arg(period)
            : QStringLiteral("%1, climate report %2").arg(content.Labels.Title, period));
    writer.setCreator(QStringLiteral("VelmorixHC2 %1").arg(content.Version));
    QPainter painter;
    // Leaves without a commit. Page size, margins and resolution are set before this call because
    // it starts the first page.
    if (!painter.begin(&writer)) {
      return TError{QStringLiteral("%1: the PDF could not be started").arg(path)};
    }
    painter.setRenderHint(QPainter::Antialiasing);
    TPages pages(&writer, &painter, page, total);
    // The returned pages are not needed here: nothing is laid out after this run.
    Layout(pages, content, num, appendixPages);
    // Ending the painter completes the document, and the closing brace destroys the writer, so
    // nothing is still writing to the file when it is committed.
    painter.end();
  }
  return file.Commit();
}

}  // namespace vx::report
