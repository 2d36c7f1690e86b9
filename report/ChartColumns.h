#pragma once
// The chart of a report as pixel columns: min, mean and max of each quantity per column,
// gathered from the polls as they stream past, so that the chart costs no second reading.

#include <cstdint>
#include <vector>

#include "logread/LogSet.h"
#include "logread/Poll.h"
#include "platform/format/ColumnGrid.h"

namespace vx::report {

class TChartColumns {
 public:
  // `columns` columns splitting [fromMs, toMs) evenly.
  TChartColumns(int64_t fromMs, int64_t toMs, int columns);
  // The columns between consecutive `edges` (ascending, as ColumnGridFor gives them), those at
  // the ends cut to [fromMs, toMs).
  TChartColumns(const std::vector<int64_t>& edges, int64_t fromMs, int64_t toMs);

  // The columns a chart of [fromMs, toMs) about `columns` wide is drawn in: lengths that divide
  // the local day, or whole days, from local midnight in `zone`, so that the daily cycle does
  // not beat against them.
  static TChartColumns OnGrid(int64_t fromMs, int64_t toMs, int columns, const QTimeZone& zone);

  // One poll, in any order; those outside the range are ignored.
  void Add(const logread::TPoll& poll);

  // The columns; a column without a measured poll of a quantity is a gap in its line.
  std::vector<logread::TColumn> Finish();

 private:
  size_t ColumnOf(int64_t t) const;

  int64_t fromMs_;
  int64_t toMs_;
  bool even_ = true;
  std::vector<logread::TColumn> columns_;
  std::vector<double> sums_;  // per column and quantity
  // Instants known to fall in column `at_`: polls in time order find their column by a compare.
  size_t at_ = 0;
  int64_t atFromMs_ = 0;
  int64_t atToMs_ = 0;
};

}  // namespace vx::report
