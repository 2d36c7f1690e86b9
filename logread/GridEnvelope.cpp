/*
 * Both entry points gather buckets into one TGather per column, which Finish then turns into the
 * columns handed out. The summary path walks the levels of each file and picks buckets by key,
 * while the preview path gets its buckets from Visit and places them by time. No state outlives a
 * call.
 */
#include "logread/GridEnvelope.h"

#include <algorithm>
#include <array>

namespace vx::logread {
namespace {

constexpr int64_t kMinuteMs = TSummary::kBaseWidthMs;

// Rounds up by flooring the negated time: 90000 gives FloorDiv(-90000, 60000) = -2 and so 120000;
// a whole minute stays as it is.
int64_t CeilMinute(int64_t t) {
  return -FloorDiv(-t, kMinuteMs) * kMinuteMs;
}

// One column being gathered, from buckets.
struct TGather {
  TBucket Sum;
  bool Any = false;
  bool Gap = false;

  void Add(const TBucket& b) {
    if (b.MaxStepMs > kGapMs) Gap = true;
    if (!Any) {
      Sum = b;
      Any = true;
      return;
    }
    Sum.Polls += b.Polls;
    Sum.EmptyPolls += b.EmptyPolls;
    for (int q = 0; q < kQuantities; ++q) {
      if (b.Count[q] == 0) continue;
      // Count must still be the old one here: zero means the column has no extreme yet, so the
      // bucket's own is taken.
      Sum.Min[q] = Sum.Count[q] == 0 ? b.Min[q] : std::min(Sum.Min[q], b.Min[q]);
      Sum.Max[q] = Sum.Count[q] == 0 ? b.Max[q] : std::max(Sum.Max[q], b.Max[q]);
      Sum.Count[q] += b.Count[q];
      Sum.Sum[q] += b.Sum[q];
    }
  }
};

std::vector<TColumn> Finish(const std::vector<TGather>& gathered,
                            const std::vector<int64_t>& edges) {
  std::vector<TColumn> out(gathered.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const TGather& g = gathered[i];
    TColumn& c = out[i];
    c.FromMs = edges[i];
    c.ToMs = edges[i + 1];
    c.Gap = g.Gap || !g.Any || g.Sum.Polls == 0;
    if (!g.Any) continue;
    c.Polls = g.Sum.Polls;
    c.EmptyPolls = g.Sum.EmptyPolls;
    for (int q = 0; q < kQuantities; ++q) {
      c.Measured[q] = g.Sum.Count[q];
      if (g.Sum.Count[q] == 0) continue;
      c.Min[q] = g.Sum.Min[q];
      c.Max[q] = g.Sum.Max[q];
      // Weighted by measurements: one value summing to 10 and three summing to 90 give 100 / 4 =
      // 25, not the 20 of averaged bucket means.
      c.Mean[q] = g.Sum.Sum[q] / g.Sum.Count[q];
    }
  }
  return out;
}

size_t ColumnCount(const std::vector<int64_t>& edges) {
  return edges.size() < 2 ? 0 : edges.size() - 1;
}

}  // namespace

std::vector<TColumn> SummaryColumns(const TLogSet& set, const std::vector<int64_t>& edges) {
  const size_t n = ColumnCount(edges);
  std::vector<TGather> gathered(n);
  for (const TFileIndex& file : set.Files()) {
    const TSummary& summary = file.Summary();
    if (summary.Base().empty()) continue;
    // Per level, the first bucket not passed yet: the pieces come in time order.
    std::array<size_t, TSummary::kLevels> cursor{};
    for (size_t i = 0; i < n; ++i) {
      // The minutes that begin in the column.
      int64_t t = CeilMinute(edges[i]);
      const int64_t end = CeilMinute(edges[i + 1]);
      // The bucket of the file's first poll may begin almost a minute before that poll, hence the
      // minute of slack.
      if (end <= file.FirstMs() - kMinuteMs || t > file.LastMs()) continue;
      while (t < end) {
        int level = 0;
        while (level + 1 < TSummary::kLevels && t % TSummary::WidthMs(level + 1) == 0 &&
               t + TSummary::WidthMs(level + 1) <= end) {
          ++level;
        }
        const int64_t width = TSummary::WidthMs(level);
        const int64_t key = FloorDiv(t, width);
        const std::vector<TBucket>& buckets = summary.Level(level);
        const auto lvl = static_cast<size_t>(level);
        // Keys ascend within a level and t only grows, so each search resumes where this level's
        // last one stopped.
        const auto at = std::lower_bound(buckets.begin() + static_cast<std::ptrdiff_t>(cursor[lvl]),
                                         buckets.end(), key,
                                         [](const TBucket& b, int64_t k) { return b.Key < k; });
        cursor[lvl] = static_cast<size_t>(at - buckets.begin());
        if (at != buckets.end() && at->Key == key) gathered[i].Add(*at);
        t += width;
      }
    }
  }
  return Finish(gathered, edges);
}

std::vector<TColumn> PreviewColumns(const TPreview& preview, const std::vector<int64_t>& edges) {
  const size_t n = ColumnCount(edges);
  std::vector<TGather> gathered(n);
  // Must precede front(), back() and the division by n.
  if (n == 0) return {};
  const auto columnMs =
      static_cast<int64_t>((edges.back() - edges.front()) / static_cast<int64_t>(n));
  preview.Visit(edges.front(), edges.back(), columnMs, [&](const TBucket& b) {
    // A bucket begun before the range counts in the first column. With edges 0, 60000 and 120000,
    // a time of 60000 finds 120000 and lands in column 1.
    const int64_t at = std::max(b.FirstMs, edges.front());
    const auto after = std::upper_bound(edges.begin(), edges.end(), at);
    if (after == edges.begin() || after == edges.end()) return;
    gathered[static_cast<size_t>(after - edges.begin() - 1)].Add(b);
  });
  return Finish(gathered, edges);
}

}  // namespace vx::logread
