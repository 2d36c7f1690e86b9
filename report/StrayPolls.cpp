/*
 * Merges the summary buckets of all files into groups separated by more than kStrayGapMs, then
 * picks the group with the most polls as the main one.
 */
#include "report/StrayPolls.h"

#include <algorithm>

namespace vx::report {

TStraySplit SplitStrays(const logread::TLogSet& set) {
  // A bucket spans 22.8 days, far less than the gap that splits: no split falls inside one.
  std::vector<TPollGroup> buckets;
  for (const logread::TFileIndex& f : set.Files()) {
    for (const logread::TBucket& b : f.Summary().Level(logread::TSummary::kLevels - 1)) {
      if (b.Polls > 0) buckets.push_back({b.FirstMs, b.LastMs, b.Polls});
    }
  }
  // Files may overlap or come in any order, while the merging below compares only with the last
  // group.
  std::sort(buckets.begin(), buckets.end(),
            [](const TPollGroup& a, const TPollGroup& b) { return a.FirstMs < b.FirstMs; });
  std::vector<TPollGroup> groups;
  for (const TPollGroup& b : buckets) {
    if (!groups.empty() && b.FirstMs - groups.back().LastMs <= kStrayGapMs) {
      TPollGroup& g = groups.back();
      // A bucket that starts later may end earlier, so the end must not move back.
      g.LastMs = std::max(g.LastMs, b.LastMs);
      g.Polls += b.Polls;
    } else {
      groups.push_back(b);
    }
  }
  TStraySplit split;
  // Without a poll, Main stays all zero.
  if (groups.empty()) return split;
  size_t main = 0;
  for (size_t i = 1; i < groups.size(); ++i) {
    if (groups[i].Polls >= groups[main].Polls) main = i;
  }
  split.Main = groups[main];
  for (size_t i = 0; i < groups.size(); ++i) {
    if (i != main) split.Strays.push_back(groups[i]);
  }
  return split;
}

}  // namespace vx::report
