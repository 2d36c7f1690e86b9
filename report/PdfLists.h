#pragma once
// The PDF's lists of not-measured stretches and of excursions outside a band. The worst is
// never the part left out: a list first names its longest (and most extreme) entries, sums
// the flickers at a band's edge when there are many, then gives the rest in time order as far
// as the body's share goes; what is left runs on in the appendix, said where it stops.

#include <QString>
#include <cstdint>
#include <vector>

#include "report/PdfPages.h"
#include "report/ReportContent.h"

namespace vx::report {

// Names the longest (and the most extreme) entries of a list longer than this.
inline constexpr size_t kNamedFirst = 5;
// Entries in time order in the body of the report; the rest runs on in the appendix.
inline constexpr size_t kBodyRows = 25;
// Excursions shorter than this (and of a minute or more) are flickers at the band's edge...
inline constexpr int64_t kFlickerMs = 5 * 60'000;
// ...summed up, not listed one by one, when a band has more of them than this.
inline constexpr size_t kFlickersListed = 10;

struct TListEntry {
  int64_t StartMs = 0;
  int64_t EndMs = 0;
  bool FromPeriodStart = false;  // "(before)"
  bool ToPeriodEnd = false;      // "(on)"
  QString Extreme;               // "highest 64.0 %", empty for a stretch
  double Beyond = 0;             // how far outside the band the extreme is
  int64_t Length() const { return EndMs - StartMs; }
};

// One list, its entries in time order.
struct TList {
  QString Title;    // "Excursions outside rh 40.0 to 60.0 %"
  QString Summary;  // how many and their total, the shorter ones counted
  bool Excursions = false;
  std::vector<TListEntry> Entries;
};

// The part of a list that runs on in the appendix.
struct TListRest {
  QString Title;
  bool Excursions = false;
  std::vector<TListEntry> Entries;
  size_t First = 0;  // the number in time order of the first entry here, from 1
  size_t Of = 0;     // of the list's entries in time order
  int BodyPage = 0;  // where the list begins
};

TList StretchList(const QString& quantity, const TQuantityStats& q, const TNumbers& num);
TList ExcursionList(const QString& band, const TBandStats& b, const QString& unit,
                    const TNumbers& num);

// Lays a list out at the cursor. What does not fit the body's share is appended to `rests`;
// `appendixPage` is the page its rest begins on (from the dry run; 0 while unknown).
void LayOutList(TPages& pages, const TList& list, const TReportContent& c, const TNumbers& num,
                int appendixPage, std::vector<TListRest>& rests);

// The rest of a list in the appendix, at the cursor; the page it begins on.
int LayOutRest(TPages& pages, const TListRest& rest, const TReportContent& c, const TNumbers& num);

}  // namespace vx::report
