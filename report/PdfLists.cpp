/*
 * Turns stretches and excursions into lists of one kind of entry and lays them out as tables.
 * StretchList and ExcursionList build a TList with its title and summary; LayOutList prints it and
 * appends the entries past the body's rows to `rests`, from which LayOutRest prints the appendix
 * table. LayOutRest returns the page it began on, the number LayOutList needs for its reference,
 * so a run without it must come first. The tables all pass through Rows, which repeats the head
 * after a page turn.
 */
#include "report/PdfLists.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <numeric>

namespace vx::report {

namespace {

const QString kMarkerNote = QStringLiteral(
    "(before): outside the band already at the period's start, so it may have begun earlier; "
    "(on): still outside at the period's end.");

// The int64_t start value sets the type of the sum: in a 32-bit int, milliseconds would overflow
// after about 24 days.
int64_t TotalOf(const std::vector<TListEntry>& entries) {
  return std::accumulate(entries.begin(), entries.end(), int64_t{0},
                         [](int64_t sum, const TListEntry& e) { return sum + e.Length(); });
}

// Fractions of the page's width. Row stops at the shorter of widths and cells, so Widths,
// HeaderCells and Cells must agree in number and order, or a column is dropped or lands under the
// wrong head.
std::vector<double> Widths(bool excursions) {
  // The empty first cell leaves room for "(before) " in the start's cell.
  if (excursions) return {0.0, 0.31, 0.29, 0.15, 0.25};
  return {0.0, 0.31, 0.29, 0.15};
}

QStringList HeaderCells(bool excursions) {
  QStringList cells = {QString(), QStringLiteral("Start"), QStringLiteral("End"),
                       QStringLiteral("Length")};
  if (excursions) cells << QStringLiteral("Extreme");
  return cells;
}

QStringList Cells(const TListEntry& e, bool excursions, const TReportContent& c,
                  const TNumbers& num) {
  QStringList cells = {
      QString(),
      (e.FromPeriodStart ? QStringLiteral("(before) ") : QString()) +
          num.Instant(e.StartMs, c.Zone),
      num.Instant(e.EndMs, c.Zone) + (e.ToPeriodEnd ? QStringLiteral(" (on)") : QString()),
      num.Length(e.Length())};
  if (excursions) cells << e.Extreme;
  return cells;
}

bool HasMarkers(const std::vector<TListEntry>& entries) {
  return std::any_of(entries.begin(), entries.end(),
                     [](const TListEntry& e) { return e.FromPeriodStart || e.ToPeriodEnd; });
}

void Rows(TPages& pages, const std::vector<TListEntry>& entries, bool excursions,
          const TReportContent& c, const TNumbers& num) {
  const QFont body = Font(8.5);
  const QFont bold = Font(8.5, true);
  // The markers explained at the head of the table they are in, kept on its page.
  if (HasMarkers(entries)) {
    pages.Need(4 * body.pointSizeF() * 1.5);
    pages.Paragraph(kMarkerNote, Font(7.5));
  }
  Row(pages, Widths(excursions), HeaderCells(excursions), bold);
  for (const TListEntry& e : entries) {
    // Asks for the height of one single-line row, as Row itself will, so that the page turns here,
    // where the head can be repeated, and not inside Row.
    if (pages.Need(body.pointSizeF() * 1.5))
      Row(pages, Widths(excursions), HeaderCells(excursions), bold);
    Row(pages, Widths(excursions), Cells(e, excursions, c, num), body);
  }
}

// The first `n` entries by `before`, in that order.
template <typename TBefore>
std::vector<TListEntry> First(std::vector<TListEntry> entries, size_t n, TBefore before) {
  // Clamped, because partial_sort's middle iterator must not pass the end. Entries that compare
  // equal come out in no particular order.
  n = std::min(n, entries.size());
  std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(n),
                    entries.end(), before);
  entries.resize(n);
  return entries;
}

// The local hours the flickers start in, those that hold most of them, as "02:00–04:00 (61 %)".
QString ClusterText(const std::vector<TListEntry>& flickers, const TReportContent& c,
                    const TNumbers& num) {
  std::array<size_t, 24> perHour{};
  for (const TListEntry& e : flickers) {
    ++perHour[static_cast<size_t>(QDateTime::fromMSecsSinceEpoch(e.StartMs, c.Zone).time().hour())];
  }
  std::array<int, 24> hours{};
  std::iota(hours.begin(), hours.end(), 0);
  // Stable, so of two equally busy hours the earlier is taken first.
  std::stable_sort(hours.begin(), hours.end(), [&](int a, int b) {
    return perHour[static_cast<size_t>(a)] > perHour[static_cast<size_t>(b)];
  });
  // The busiest hours until they hold three quarters, at most six of them.
  std::vector<int> chosen;
  size_t held = 0;
  for (int h : hours) {
    // Three quarters in whole numbers: of 12 flickers, 9 are enough, as 9 * 4 = 12 * 3. With no
    // flickers the loop ends at once and the text is empty, so the division below is not reached.
    if (held * 4 >= flickers.size() * 3 || chosen.size() == 6) break;
    held += perHour[static_cast<size_t>(h)];
    chosen.push_back(h);
  }
  // Back in clock order, which the joining of neighbouring hours below relies on.
  std::sort(chosen.begin(), chosen.end());
  QStringList ranges;
  for (size_t i = 0; i < chosen.size();) {
    size_t j = i;
    size_t n = perHour[static_cast<size_t>(chosen[i])];
    // Hours in a row become one range: 2, 3 and 5 give 02:00–04:00 and 05:00–06:00. Hours 23 and 0
    // stay two ranges, the first ending at 00:00 through the % 24.
    while (j + 1 < chosen.size() && chosen[j + 1] == chosen[j] + 1) {
      ++j;
      n += perHour[static_cast<size_t>(chosen[j])];
    }
    ranges << QStringLiteral("%1:00\u2013%2:00 (%3)")
                  .arg(chosen[i], 2, 10, QLatin1Char('0'))
                  .arg((chosen[j] + 1) % 24, 2, 10, QLatin1Char('0'))
                  .arg(num.Percent(static_cast<double>(n) / static_cast<double>(flickers.size())));
    i = j + 1;
  }
  return ranges.join(QStringLiteral(", "));
}

// A table's caption, kept on a page with the table's head and first rows.
void Caption(TPages& pages, const QString& text) {
  const QFont body = Font(8.5);
  // Six lines are 6 * 8.5 * 1.5 = 76.5 points. After the caption 63.75 remain, more than the 51
  // Rows asks for before its note, so that request does not part the caption from its table.
  pages.Need(6 * body.pointSizeF() * 1.5);
  pages.Line(text, body);
}

}  // namespace

TList StretchList(const QString& quantity, const TQuantityStats& q, const TNumbers& num) {
  TList list;
  list.Title = QStringLiteral("Not measured (%1)").arg(quantity);
  for (const TStretch& s : q.Stretches) {
    TListEntry e;
    e.StartMs = s.StartMs;
    e.EndMs = s.StartMs + s.LengthMs;
    list.Entries.push_back(e);
  }
  // The first figure is the whole time not measured; the listed and the shorter stretches then
  // split it up, each with a count and a total.
  list.Summary = QStringLiteral(
                     "%1 in all; %2 stretches of 5 s or more, %3 in all; %4 shorter, %5 "
                     "in all")
                     .arg(num.Length(q.NotMeasuredMs))
                     .arg(list.Entries.size())
                     .arg(num.Length(TotalOf(list.Entries)))
                     .arg(q.UnlistedStretches)
                     .arg(num.Length(q.UnlistedMs));
  return list;
}

TList ExcursionList(const QString& band, const TBandStats& b, const QString& unit,
                    const TNumbers& num) {
  TList list;
  list.Title = QStringLiteral("Excursions outside %1").arg(band);
  list.Excursions = true;
  for (const TExcursion& e : b.Excursions) {
    // The side picks the bound to measure from; the other may be NaN in a one-sided band. Beyond
    // comes out positive either way, so both sides rank together: a highest of 64 over an upper
    // bound of 60 gives 4, a lowest of 35 under a lower bound of 40 gives 5.
    const bool above = e.Side == TSide::Above;
    list.Entries.push_back(
        TListEntry{.StartMs = e.StartMs,
                   .EndMs = e.EndMs,
                   .FromPeriodStart = e.FromPeriodStart,
                   .ToPeriodEnd = e.ToPeriodEnd,
                   .Extreme = QStringLiteral("%1 %2 %3")
                                  .arg(above ? QStringLiteral("highest") : QStringLiteral("lowest"),
                                       num(e.Extreme), unit),
                   .Beyond = above ? e.Extreme - b.Band.Upper : b.Band.Lower - e.Extreme});
  }
  list.Summary = QStringLiteral("%1 of a minute or more, %2 in all; %3 shorter, %4 in all")
                     .arg(list.Entries.size())
                     .arg(num.Length(TotalOf(list.Entries)))
                     .arg(b.ShortExcursions)
                     .arg(num.Length(b.ShortExcursionMs));
  return list;
}

void LayOutList(TPages& pages, const TList& list, const TReportContent& c, const TNumbers& num,
                int appendixPage, std::vector<TListRest>& rests) {
  const QFont body = Font(8.5);
  const QFont bold = Font(8.5, true);
  // Room is asked for before the page number is read; the other way round, a page turn would leave
  // firstPage naming the page before the title's.
  pages.Need(4 * body.pointSizeF() * 1.5);
  const int firstPage = pages.Page();
  // Both strings go into one arg() call, which replaces them in a single pass, so a percent sign
  // within the title is not taken for a place marker.
  pages.Paragraph(QStringLiteral("%1: %2").arg(list.Title, list.Summary), bold);
  if (list.Entries.empty()) return;

  // Flickers at the band's edge, when there are many, are summed up instead of listed.
  std::vector<TListEntry> inTime = list.Entries;
  if (list.Excursions) {
    std::vector<TListEntry> flickers;
    std::copy_if(list.Entries.begin(), list.Entries.end(), std::back_inserter(flickers),
                 [](const TListEntry& e) { return e.Length() < kFlickerMs; });
    // Ten flickers are still listed one by one, eleven are summed up. They leave only the
    // time-ordered table: the tables of the longest and the farthest draw on list.Entries, where a
    // flicker can still appear.
    if (flickers.size() > kFlickersListed) {
      std::erase_if(inTime, [](const TListEntry& e) { return e.Length() < kFlickerMs; });
      pages.Paragraph(
          QStringLiteral("Flickers at the band's edge (1 to 5 min each): %1, %2 in all, starting "
                         "mostly in %3 local time. A band with more than %4 of them has them "
                         "summed up here instead of listed; they count in the figures above.")
              .arg(flickers.size())
              .arg(num.Length(TotalOf(flickers)))
              .arg(ClusterText(flickers, c, num))
              .arg(kFlickersListed),
          body);
    }
  }

  // A list of five or fewer skips the captions and goes straight to one table in time order.
  if (list.Entries.size() > kNamedFirst) {
    Caption(pages, QStringLiteral("The %1 longest:").arg(kNamedFirst));
    Rows(pages,
         First(list.Entries, kNamedFirst,
               [](const TListEntry& a, const TListEntry& b) { return a.Length() > b.Length(); }),
         list.Excursions, c, num);
    if (list.Excursions) {
      Caption(pages, QStringLiteral("The %1 farthest outside the band:").arg(kNamedFirst));
      Rows(pages,
           First(list.Entries, kNamedFirst,
                 [](const TListEntry& a, const TListEntry& b) { return a.Beyond > b.Beyond; }),
           list.Excursions, c, num);
    }
    // When every entry was a flicker, nothing is left to list, and going on would print a caption
    // and a table head with no rows.
    if (inTime.empty()) return;
    Caption(pages, QStringLiteral("In time order%1:")
                       .arg(inTime.size() < list.Entries.size()
                                ? QStringLiteral(" (those of 5 min or more)")
                                : QString()));
  }
  const size_t shown = std::min(inTime.size(), kBodyRows);
  Rows(pages,
       std::vector<TListEntry>(inTime.begin(), inTime.begin() + static_cast<std::ptrdiff_t>(shown)),
       list.Excursions, c, num);
  // With 40 entries in time order, 25 are shown here and 15 go to the appendix, with First 26 and
  // Of 40. Both count inTime, so flickers summed up above are not in them.
  if (inTime.size() > shown) {
    const std::vector<TListEntry> rest(inTime.begin() + static_cast<std::ptrdiff_t>(shown),
                                       inTime.end());
    // Line takes the same height whatever it prints, so a page number still 0 in the dry run does
    // not shift what follows.
    pages.Line(QStringLiteral("    the other %1 in time order (%2 in all) in the appendix, page %3")
                   .arg(rest.size())
                   .arg(num.Length(TotalOf(rest)))
                   .arg(appendixPage),
               bold);
    rests.push_back(TListRest{.Title = list.Title,
                              .Excursions = list.Excursions,
                              .Entries = rest,
                              .First = shown + 1,
                              .Of = inTime.size(),
                              .BodyPage = firstPage});
  }
}

int LayOutRest(TPages& pages, const TListRest& rest, const TReportContent& c, const TNumbers& num) {
  const QFont bold = Font(8.5, true);
  // As in LayOutList, the room is secured before the page is read, since the returned number is
  // what the body's reference prints.
  pages.Need(4 * bold.pointSizeF() * 1.5);
  const int page = pages.Page();
  // The rest runs to the end of its list, so the last entry's number and the total are both
  // rest.Of.
  pages.Paragraph(QStringLiteral("%1, in time order, %2 to %3 of %4 (the list begins on page %5)")
                      .arg(rest.Title)
                      .arg(rest.First)
                      .arg(rest.Of)
                      .arg(rest.Of)
                      .arg(rest.BodyPage),
                  bold);
  Rows(pages, rest.Entries, rest.Excursions, c, num);
  pages.Advance(6);
  return page;
}

}  // namespace vx::report
