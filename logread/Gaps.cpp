#include "logread/Gaps.h"

#include <algorithm>
#include <functional>

namespace vx::logread {
namespace {

constexpr int64_t kPollMs = 500;

bool LongStep(const TBucket& b, int64_t minStepMs) {
  return static_cast<int64_t>(b.MaxStepMs) >= minStepMs;
}

}  // namespace

std::vector<TGapSpan> SummaryGaps(const TLogSet& set, int64_t fromMs, int64_t toMs, int64_t minMs) {
  std::vector<TGapSpan> gaps;
  if (toMs <= fromMs) return gaps;
  const int64_t minStep = minMs + kPollMs;
  const std::vector<TFileIndex>& files = set.Files();
  int64_t lastBefore = INT64_MIN;  // the latest poll of the files before this one
  for (const TFileIndex& file : files) {
    const TSummary& summary = file.Summary();
    const std::vector<TBucket>& base = summary.Base();
    if (base.empty()) continue;
    // Between files of a rotated set: the step no file's summary has.
    if (lastBefore != INT64_MIN && file.FirstMs() - lastBefore >= minStep) {
      gaps.push_back(
          {lastBefore + kPollMs, file.FirstMs(), true, file.FirstMs() - lastBefore - kPollMs});
    }
    lastBefore = std::max(lastBefore, file.LastMs());
    // Down from the coarsest level, into the buckets with a long step only.
    const std::function<void(int, int64_t, int64_t)> descend = [&](int level, int64_t firstKey,
                                                                   int64_t endKey) {
      const std::vector<TBucket>& buckets = summary.Level(level);
      auto it = std::lower_bound(buckets.begin(), buckets.end(), firstKey,
                                 [](const TBucket& b, int64_t k) { return b.Key < k; });
      for (; it != buckets.end() && it->Key < endKey; ++it) {
        if (!LongStep(*it, minStep)) continue;
        if (level > 0) {
          descend(level - 1, it->Key * TSummary::kLevelFactor,
                  (it->Key + 1) * TSummary::kLevelFactor);
          continue;
        }
        // The step into the minute's first poll, from the minute before it.
        int64_t boundary = 0;
        if (it != base.begin()) {
          const TBucket& before = *std::prev(it);
          boundary = it->FirstMs - before.LastMs;
          if (boundary >= minStep) {
            gaps.push_back({before.LastMs + kPollMs, it->FirstMs, true, boundary - kPollMs});
          }
        }
        // A longer step inside the minute: where, only its polls tell.
        if (static_cast<int64_t>(it->MaxStepMs) > boundary) {
          const int64_t minute = it->Key * TSummary::kBaseWidthMs;
          gaps.push_back({minute, minute + TSummary::kBaseWidthMs, false,
                          static_cast<int64_t>(it->MaxStepMs) - kPollMs});
        }
      }
    };
    const int top = TSummary::kLevels - 1;
    const int64_t width = TSummary::WidthMs(top);
    // A stretch that ends in the range's first bucket may begin before it: a step back.
    descend(top, FloorDiv(fromMs, width), FloorDiv(toMs, width) + 2);
  }
  std::vector<TGapSpan> inRange;
  for (const TGapSpan& g : gaps) {
    if (g.ToMs > fromMs && g.FromMs < toMs) inRange.push_back(g);
  }
  std::sort(inRange.begin(), inRange.end(),
            [](const TGapSpan& a, const TGapSpan& b) { return a.FromMs < b.FromMs; });
  return inRange;
}

std::vector<TGapSpan> GapsBetween(const std::vector<TPoll>& polls, int64_t minMs) {
  std::vector<TGapSpan> gaps;
  for (size_t i = 1; i < polls.size(); ++i) {
    const int64_t from = polls[i - 1].InstantMs + kPollMs;
    const int64_t to = polls[i].InstantMs;
    if (to - from >= minMs) gaps.push_back({from, to, true, to - from});
  }
  return gaps;
}

}  // namespace vx::logread
