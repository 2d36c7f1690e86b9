#include "report/ChartColumns.h"

#include <algorithm>
#include <cmath>

#include "report/Statistics.h"

namespace vx::report {

using logread::kQuantities;

TChartColumns::TChartColumns(int64_t fromMs, int64_t toMs, int columns)
    : fromMs_(fromMs), toMs_(std::max(toMs, fromMs + 1)) {
  const int n = std::max(columns, 1);
  columns_.resize(static_cast<size_t>(n));
  sums_.resize(static_cast<size_t>(n) * kQuantities);
  const int64_t span = toMs_ - fromMs_;
  for (int i = 0; i < n; ++i) {
    columns_[static_cast<size_t>(i)].FromMs = fromMs_ + span * i / n;
    columns_[static_cast<size_t>(i)].ToMs = fromMs_ + span * (i + 1) / n;
  }
}

TChartColumns::TChartColumns(const std::vector<int64_t>& edges, int64_t fromMs, int64_t toMs)
    : fromMs_(fromMs), toMs_(std::max(toMs, fromMs + 1)), even_(false) {
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const int64_t a = std::max(edges[i], fromMs_);
    const int64_t b = std::min(edges[i + 1], toMs_);
    if (a >= b) continue;
    logread::TColumn& c = columns_.emplace_back();
    c.FromMs = a;
    c.ToMs = b;
  }
  if (columns_.empty()) {
    logread::TColumn& c = columns_.emplace_back();
    c.FromMs = fromMs_;
    c.ToMs = toMs_;
  }
  columns_.back().ToMs = toMs_;  // the period whole, whatever the edges
  columns_.front().FromMs = fromMs_;
  sums_.resize(columns_.size() * kQuantities);
}

TChartColumns TChartColumns::OnGrid(int64_t fromMs, int64_t toMs, int columns,
                                    const QTimeZone& zone) {
  return {ColumnGridFor(fromMs, toMs, std::max(columns, 1), zone).Edges, fromMs, toMs};
}

void TChartColumns::Add(const logread::TPoll& poll) {
  const int64_t t = poll.InstantMs;
  if (t < fromMs_ || t >= toMs_ || Implausible(poll)) return;  // as the figures leave them out
  if (t < atFromMs_ || t >= atToMs_) {
    // A division a poll was a fifth of the report's own time on a year; the column changes
    // about a thousand times. Its end is found with ColumnOf itself, so every poll lands where
    // ColumnOf puts it (it only grows with the instant).
    at_ = ColumnOf(t);
    atFromMs_ = t;
    int64_t lo = t;  // ColumnOf(lo) == at_
    int64_t hi = toMs_;
    while (hi - lo > 1) {
      const int64_t mid = lo + (hi - lo) / 2;
      (ColumnOf(mid) == at_ ? lo : hi) = mid;
    }
    atToMs_ = hi;
  }
  const size_t index = at_;
  logread::TColumn& c = columns_[index];
  ++c.Polls;
  if (poll.Empty()) {
    ++c.EmptyPolls;
    return;
  }
  for (int q = 0; q < kQuantities; ++q) {
    const double v = poll.Value[q];
    if (std::isnan(v)) continue;
    if (c.Measured[q] == 0) {
      c.Min[q] = c.Max[q] = v;
    } else {
      c.Min[q] = std::min(c.Min[q], v);
      c.Max[q] = std::max(c.Max[q], v);
    }
    ++c.Measured[q];
    sums_[index * kQuantities + static_cast<size_t>(q)] += v;
  }
}

size_t TChartColumns::ColumnOf(int64_t t) const {
  if (!even_) {
    const auto after =
        std::upper_bound(columns_.begin(), columns_.end(), t,
                         [](int64_t x, const logread::TColumn& c) { return x < c.ToMs; });
    return std::min(static_cast<size_t>(after - columns_.begin()), columns_.size() - 1);
  }
  const auto n = static_cast<int64_t>(columns_.size());
  // In double: the product of a long period in milliseconds and the columns may not fit 64 bits.
  return static_cast<size_t>(std::min<int64_t>(
      n - 1, static_cast<int64_t>(static_cast<double>(t - fromMs_) * static_cast<double>(n) /
                                  static_cast<double>(toMs_ - fromMs_))));
}

std::vector<logread::TColumn> TChartColumns::Finish() {
  for (size_t i = 0; i < columns_.size(); ++i) {
    logread::TColumn& c = columns_[i];
    for (int q = 0; q < kQuantities; ++q) {
      if (c.Measured[q] > 0) {
        c.Mean[q] = sums_[i * kQuantities + static_cast<size_t>(q)] / c.Measured[q];
      }
    }
    c.Gap = c.Polls == c.EmptyPolls;
  }
  return std::move(columns_);
}

}  // namespace vx::report
