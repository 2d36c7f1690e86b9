/*
 * Lays out the preservation page from statistics worked out beforehand: the preservation index,
 * wood moisture, mould and absolute humidity. Apart from the search for the worst and best day and
 * the turning of poll counts into hours and shares, it only words and places what the result
 * holds. Each topic goes through one helper that keeps its head, values and explanation in the
 * same shape, and the growth stretches follow the mould figure they belong to. Everything is drawn
 * through the page cursor, so the order of the calls is the order on paper.
 */
#include "report/PdfPreservation.h"

#include <cmath>

#include "preservation/PreservationIndex.h"

namespace vx::report {

namespace {

constexpr int64_t kHourMs = 3'600'000;

// The rating is taken from the unrounded years, not from the figure printed beside it.
QString RatedYears(double years, const TNumbers& num) {
  return QStringLiteral("%1 years (%2)")
      .arg(num(years), QLatin1String(preservation::RatingName(preservation::RatingOf(years))));
}

// The no-break space keeps the figure and its unit on one line when a paragraph wraps.
QString HoursText(uint64_t hours) {
  return QStringLiteral("%1\u00a0h").arg(hours);
}

QString EmcRange(const TPreservationOptions& o, const TNumbers& num) {
  if (std::isnan(o.EmcLower)) return QStringLiteral("\u2264 %1 %").arg(num(o.EmcUpper));
  if (std::isnan(o.EmcUpper)) return QStringLiteral("\u2265 %1 %").arg(num(o.EmcLower));
  return QStringLiteral("%1 to %2 %").arg(num(o.EmcLower), num(o.EmcUpper));
}

// A figure: its name and value in bold, what it means and whose it is below.
void Figure(TPages& pages, const QString& head, const QStringList& values, const QString& meaning) {
  pages.Advance(6);
  // Asks for 54 points, four lines of 9 points at 1.5 spacing, before the head is drawn, so that a
  // head does not stand alone at the foot of a page.
  pages.Need(4 * 9 * 1.5);
  pages.Line(head, Font(9.5, true));
  for (const QString& v : values) pages.Paragraph(v, Font(8.5));
  pages.Paragraph(meaning, Font(7.5));
}

// Nothing is sorted here: the heading and the words "shorter stretches" hold only while the result
// delivers its stretches longest first.
void GrowthStretches(TPages& pages, const TPreservationResult& p, const TReportContent& c) {
  if (p.GrowthStretches.empty()) return;
  pages.Advance(2);
  pages.Line(QStringLiteral("Stretches when growth conditions held (longest first)"),
             Font(8.5, true));
  const std::vector<double> widths = {0.34, 0.33, 0.33};
  Row(pages, widths, {QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Hours")},
      Font(8, true));
  // With 13 stretches, ten get a row and the other three are summed in one closing line; with ten
  // or fewer that line is left out.
  const size_t shown = std::min(p.GrowthStretches.size(), kGrowthStretchesListed);
  for (size_t i = 0; i < shown; ++i) {
    const TGrowthStretch& s = p.GrowthStretches[i];
    // The end is not stored but worked out in elapsed time: five hours from 10:00 end at 15:00, or
    // at 16:00 on the local clock if summer time begins in between.
    const int64_t end = s.StartMs + static_cast<int64_t>(s.Hours) * kHourMs;
    Row(pages, widths, {LocalText(s.StartMs, c.Zone), LocalText(end, c.Zone), HoursText(s.Hours)},
        Font(8));
  }
  if (p.GrowthStretches.size() > shown) {
    uint64_t rest = 0;
    for (size_t i = shown; i < p.GrowthStretches.size(); ++i) rest += p.GrowthStretches[i].Hours;
    pages.Line(QStringLiteral("and %1 shorter stretches, %2 in all")
                   .arg(p.GrowthStretches.size() - shown)
                   .arg(HoursText(rest)),
               Font(8));
  }
}

}  // namespace

void PreservationPage(TPages& pages, const TReportContent& c, const TNumbers& num) {
  const TPreservationResult& p = c.Stats.Preservation;
  pages.NewPage();
  pages.Line(QStringLiteral("Preservation"), Font(11, true));
  pages.Paragraph(
      QStringLiteral("What the period's climate does to a collection, from the polls' temperature "
                     "and relative humidity. Each formula, its constants, its source and its "
                     "limits are in the program's documentation (preservation.md)."),
      Font(8.5));

  // The days' lowest and highest index: the worst day is named, not only the mean.
  const TDayStats* worst = nullptr;
  // Set from the same days as the worst one: the first day with an index fills both pointers, so a
  // test of one for null covers the other.
  const TDayStats* best = nullptr;
  for (const TDayStats& d : c.Stats.Days) {
    // A NaN day must be passed over before the comparisons. Taken as the first day it would stay
    // for good, since no comparison with NaN is true.
    if (std::isnan(d.Preservation.TwpiYears)) continue;
    // The strict comparison keeps the earlier entry when two days tie.
    if (worst == nullptr || d.Preservation.TwpiYears < worst->Preservation.TwpiYears) worst = &d;
    if (best == nullptr || d.Preservation.TwpiYears > best->Preservation.TwpiYears) best = &d;
  }
  // Each entry of this list becomes a paragraph of its own under the head.
  QStringList twpi = {QStringLiteral("%1 polls counted, %2 left out (without a temperature or a "
                                     "humidity, or outside the formula's range)")
                          .arg(p.TwpiCounted)
                          .arg(p.TwpiLeftOut)};
  if (worst != nullptr) {
    twpi << QStringLiteral("Days: lowest %1 on %2, highest %3 on %4")
                .arg(RatedYears(worst->Preservation.TwpiYears, num),
                     worst->Date.toString(Qt::ISODate),
                     RatedYears(best->Preservation.TwpiYears, num),
                     best->Date.toString(Qt::ISODate));
  }
  Figure(
      pages,
      std::isnan(p.TwpiYears)
          ? QStringLiteral("Time-weighted preservation index (TWPI): no poll to form it from")
          : QStringLiteral("Time-weighted preservation index (TWPI): %1 years, rated %2")
                .arg(num(p.TwpiYears),
                     QLatin1String(preservation::RatingName(preservation::RatingOf(p.TwpiYears)))),
      twpi,
      QStringLiteral(
          "The expected life of cellulose-based material (paper, textiles, film base) if the "
          "period's mean rate of decay went on; each poll's 500 ms weighs alike. Formula: "
          "T. Padfield, The preservation index and the time weighted preservation index, 2004. "
          "Ratings (risk below 45 years, OK 45 to 75, good from 75): Image Permanence "
          "Institute (Reilly, Nishimura and Zinn, New Tools for Preservation, 1995)."));

  // The polls that have a moisture value are the base of every share below; those outside the
  // model's range are told apart further down.
  const int64_t emcPolls = static_cast<int64_t>(p.Emc.N);
  // Of 2000 counted polls, 50 give 2.5 %. With none counted, the marker for an absent value is
  // printed instead of dividing by zero.
  const auto share = [&](uint64_t polls) {
    return emcPolls == 0 ? num(logread::kAbsent)
                         : num.Percent(static_cast<double>(polls) / static_cast<double>(emcPolls));
  };
  // Polls become hours by their fixed length: 14400 polls of 500 ms are 7,200,000 ms, printed as
  // 2.0 h.
  const auto hours = [&](uint64_t polls) {
    return num.Hours(static_cast<int64_t>(polls) * kPollMs) + QStringLiteral("\u00a0h");
  };
  // Below and above are added as polls and converted once, so the total is not a sum of rounded
  // hours. All texts go in with a single arg call, which does not search inserted text for place
  // markers, so the % signs they bring do no harm.
  QStringList emc = {QStringLiteral("Outside %1 (%2): %3 (%4), below %5, above %6")
                         .arg(EmcRange(p.Options, num),
                              p.Options.EmcGiven
                                  ? QStringLiteral("the range asked for in this report")
                                  : QStringLiteral("the range asked for in this report; "
                                                   "--band emc=LO..HI sets another"),
                              hours(p.EmcBelow + p.EmcAbove), share(p.EmcBelow + p.EmcAbove),
                              hours(p.EmcBelow), hours(p.EmcAbove))};
  if (p.EmcOutOfRange > 0) {
    emc << QStringLiteral(
               "%1 polls outside the model's range (below \u22121.1 \u00b0C or above "
               "98 %RH) have no value")
               .arg(p.EmcOutOfRange);
  }
  Figure(pages,
         QStringLiteral("Equilibrium moisture content of wood (EMC): min %1 %, mean %2 %, max %3 %")
             .arg(num(p.Emc.Min), num(p.Emc.Mean), num(p.Emc.Max)),
         emc,
         QStringLiteral("The moisture wood takes up when left at the air's climate, in % of its "
                        "dry mass. Hailwood\u2013Horrobin model with the coefficients of the Wood "
                        "Handbook (Forest Products Laboratory, FPL-GTR-190, 2010, chapter 4)."));

  // The maximum gets two decimals, where most figures on the page have one. The hours are whole
  // clock hours, as the model takes one step an hour, and so are printed without decimals.
  Figure(
      pages,
      QStringLiteral("Mould index (VTT model, class \u201c%1\u201d): maximum %2, %3 at index 1 or "
                     "more")
          .arg(QLatin1String(p.MouldClassName), num(p.MouldMax, 2),
               HoursText(p.MouldHoursAtOrAbove1)),
      {QStringLiteral("Growth conditions held for %1 in %2 stretches; %3 worked, one step per "
                      "clock hour at the hour's mean")
           .arg(HoursText(p.MouldGrowthHours))
           .arg(p.GrowthStretches.size())
           .arg(HoursText(p.MouldHours)),
       QStringLiteral("Gaps: %1 without a poll between the first and the last; over a gap the "
                      "index is held (neither grows nor declines) and a stretch of growth ends")
           .arg(HoursText(p.MouldGapHours))},
      QStringLiteral("How far mould has grown on a surface, 0 none to 6 heavy growth; 1 is the "
                     "first growth seen under a microscope. Hukka and Viitanen, Wood Science and "
                     "Technology 33, 1999; sensitivity classes and decline after Ojanen et al., "
                     "2010. Worked on the room's air: a cold wall may be damper."));
  GrowthStretches(pages, p, c);

  // There are no value lines here, so the empty list puts the explanation directly below the head.
  Figure(pages,
         QStringLiteral("Absolute humidity: min %1, mean %2, max %3 g/m\u00b3")
             .arg(num(p.Ah.Min, 2), num(p.Ah.Mean, 2), num(p.Ah.Max, 2)),
         {},
         QStringLiteral("The mass of water vapour in a cubic metre of air: it stays when the same "
                        "air is warmed or cooled. Magnus form with 17.62 and 243.12 \u00b0C (WMO, "
                        "Guide to Meteorological Instruments, WMO-No. 8, 2008; Sonntag 1990)."));
}

}  // namespace vx::report
