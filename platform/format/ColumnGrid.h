#pragma once
// The columns a chart of a time range is drawn in. A column's length divides the local day
// (1, 2, 3, 4, 6, 8 or 12 h, or a divisor of an hour below that, down to a second) or is a whole
// number of days, and the columns start at local midnight: the daily cycle of a room falls on
// every day's columns alike instead of beating against columns of an arbitrary length. A day
// of 23 or 25 hours (a change of summer time) makes one of its columns an hour shorter or
// longer when the columns are 2 h or more; shorter columns just count the hours as they pass.

#include <QTimeZone>
#include <cstdint>
#include <vector>

namespace vx {

struct TColumnGrid {
  // The chosen length: ms for a column within a day, else Days whole days.
  std::int64_t StepMs = 0;
  int Days = 0;
  // Ascending; column i is [Edges[i], Edges[i + 1]). The first edge is at or before fromMs and
  // the last at or after toMs: the columns at the ends are whole, reaching past the range.
  std::vector<std::int64_t> Edges;
  int Columns() const { return Edges.empty() ? 0 : static_cast<int>(Edges.size()) - 1; }
};

// The shortest allowed length of which maxColumns columns cover [fromMs, toMs), and its columns
// over the range in `zone` (maxColumns + 1 at most: the ends may lie partly outside).
// An empty range or maxColumns < 1 gives no columns.
TColumnGrid ColumnGridFor(std::int64_t fromMs, std::int64_t toMs, int maxColumns,
                          const QTimeZone& zone);
// The same in the local time of the process (as QDateTime's LocalTime sees TZ).
TColumnGrid ColumnGridFor(std::int64_t fromMs, std::int64_t toMs, int maxColumns);

// The column of `instantMs` in `edges` (as above): -1 before the first, Columns() after the last.
int ColumnOfInstant(const std::vector<std::int64_t>& edges, std::int64_t instantMs);

}  // namespace vx
