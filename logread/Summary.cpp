/*
 * Gathers polls into one-minute buckets and builds the coarser levels from them. Polls go through
 * At(), which keeps the base sorted with one bucket a key and puts late minutes aside; Settle()
 * folds those in. The levels above the base hold nothing new until BuildLevels() runs again.
 */
#include "logread/Summary.h"

#include <algorithm>
#include <cmath>

namespace vx::logread {

// C++ division truncates toward zero, which would put -1 ms and 1 ms in the same minute. Here -1 /
// 60000 gives quotient 0 with a remainder of differing sign, so the result is -1.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

void TBucket::Add(const TPoll& poll, uint64_t offset, uint64_t end) {
  if (Polls == 0) {
    FirstMs = LastMs = poll.InstantMs;
    OffsetBegin = offset;
    OffsetEnd = end;
  } else {
    FirstMs = std::min(FirstMs, poll.InstantMs);
    LastMs = std::max(LastMs, poll.InstantMs);
    OffsetBegin = std::min(OffsetBegin, offset);
    OffsetEnd = std::max(OffsetEnd, end);
  }
  ++Polls;
  bool any = false;
  for (int q = 0; q < kQuantities; ++q) {
    const double v = poll.Value[q];
    if (std::isnan(v)) continue;
    any = true;
    // The extremes are kept as floats, while the sum adds the unrounded double.
    const auto f = static_cast<float>(v);
    if (Count[q] == 0) {
      Min[q] = Max[q] = f;
    } else {
      Min[q] = std::min(Min[q], f);
      Max[q] = std::max(Max[q], f);
    }
    ++Count[q];
    Sum[q] += v;
  }
  if (!any) ++EmptyPolls;
}

void TBucket::Merge(const TBucket& o) {
  if (o.Polls == 0) return;
  if (Polls == 0) {
    // An empty bucket may already have its key, a coarser one in BuildLevels(), and a step from
    // NoteStep(); copying the other bucket whole would lose both.
    const int64_t key = Key;
    const uint32_t step = MaxStepMs;
    *this = o;
    Key = key;
    MaxStepMs = std::max(step, o.MaxStepMs);
    return;
  }
  FirstMs = std::min(FirstMs, o.FirstMs);
  LastMs = std::max(LastMs, o.LastMs);
  OffsetBegin = std::min(OffsetBegin, o.OffsetBegin);
  OffsetEnd = std::max(OffsetEnd, o.OffsetEnd);
  Polls += o.Polls;
  EmptyPolls += o.EmptyPolls;
  MaxStepMs = std::max(MaxStepMs, o.MaxStepMs);
  for (int q = 0; q < kQuantities; ++q) {
    if (o.Count[q] == 0) continue;
    if (Count[q] == 0) {
      Min[q] = o.Min[q];
      Max[q] = o.Max[q];
    } else {
      Min[q] = std::min(Min[q], o.Min[q]);
      Max[q] = std::max(Max[q], o.Max[q]);
    }
    Count[q] += o.Count[q];
    Sum[q] += o.Sum[q];
  }
}

int64_t TSummary::WidthMs(int level) {
  int64_t w = kBaseWidthMs;
  for (int i = 0; i < level; ++i) w *= kLevelFactor;
  return w;
}

// The reference holds only until the base next grows or is settled, so callers use it at once.
TBucket& TSummary::At(int64_t key) {
  auto& base = levels_[0];
  if (base.empty() || base.back().Key < key) {
    base.emplace_back().Key = key;
    return base.back();
  }
  if (base.back().Key == key) return base.back();
  // Out of order: a minute the base holds, or one kept aside until Settle().
  auto it = std::lower_bound(base.begin(), base.end(), key,
                             [](const TBucket& b, int64_t k) { return b.Key < k; });
  if (it != base.end() && it->Key == key) return *it;
  auto [late, added] = late_.try_emplace(key);
  if (added) late->second.Key = key;
  return late->second;
}

void TSummary::Settle() {
  if (late_.empty()) return;
  auto& base = levels_[0];
  std::vector<TBucket> merged;
  merged.reserve(base.size() + late_.size());
  auto late = late_.begin();
  for (const TBucket& b : base) {
    for (; late != late_.end() && late->first < b.Key; ++late) merged.push_back(late->second);
    merged.push_back(b);
  }
  for (; late != late_.end(); ++late) merged.push_back(late->second);
  base = std::move(merged);
  late_.clear();
}

void TSummary::Add(const TPoll& poll, uint64_t offset, uint64_t end, int64_t stepMs) {
  TBucket& b = At(FloorDiv(poll.InstantMs, kBaseWidthMs));
  b.Add(poll, offset, end);
  if (stepMs > 0) {
    b.MaxStepMs = std::max<uint32_t>(b.MaxStepMs,
                                     static_cast<uint32_t>(std::min<int64_t>(stepMs, UINT32_MAX)));
  }
}

void TSummary::NoteStep(int64_t instantMs, int64_t stepMs) {
  if (stepMs <= 0) return;
  TBucket& b = At(FloorDiv(instantMs, kBaseWidthMs));
  b.MaxStepMs =
      std::max<uint32_t>(b.MaxStepMs, static_cast<uint32_t>(std::min<int64_t>(stepMs, UINT32_MAX)));
}

void TSummary::Merge(TSummary&& other) {
  Settle();
  other.Settle();
  auto& base = levels_[0];
  auto& add = other.levels_[0];
  if (add.empty()) return;
  // A base with enough room reserved keeps its buffer and takes the copies below; otherwise taking
  // the other's buffer saves copying at all.
  if (base.empty() && base.capacity() < add.size()) {
    base = std::move(add);
    return;
  }
  // Parts of a file read in parallel follow one another, sharing at most the minute at their
  // edge: appended, so that joining a year's parts copies each bucket once.
  if (base.empty() || base.back().Key <= add.front().Key) {
    auto from = add.begin();
    if (!base.empty() && base.back().Key == from->Key) base.back().Merge(*from++);
    base.insert(base.end(), from, add.end());
    add = std::vector<TBucket>();
    return;
  }
  std::vector<TBucket> merged;
  merged.reserve(base.size() + add.size());
  size_t i = 0, j = 0;
  while (i < base.size() || j < add.size()) {
    // An ordinary merge of two sorted lists; equal keys fall to the last branch and become one
    // bucket, so keys stay unique.
    if (j == add.size() || (i < base.size() && base[i].Key < add[j].Key)) {
      merged.push_back(base[i++]);
    } else if (i == base.size() || add[j].Key < base[i].Key) {
      merged.push_back(add[j++]);
    } else {
      merged.push_back(base[i++]);
      merged.back().Merge(add[j++]);
    }
  }
  base = std::move(merged);
  add = std::vector<TBucket>();
}

void TSummary::BuildLevels() {
  Settle();
  for (int level = 1; level < kLevels; ++level) {
    auto& out = levels_[level];
    out.clear();
    for (const TBucket& b : levels_[level - 1]) {
      // Keys 0 to 7 give 0, 8 gives 1 and -1 gives -1. The finer level is sorted, so buckets of
      // one coarse key are neighbours and comparing with the last one is enough.
      const int64_t key = FloorDiv(b.Key, kLevelFactor);
      if (out.empty() || out.back().Key != key) {
        out.emplace_back().Key = key;
      }
      out.back().Merge(b);
    }
    out.shrink_to_fit();
  }
}

size_t TSummary::MemoryBytes() const {
  size_t n = 0;
  for (const auto& l : levels_) n += l.capacity() * sizeof(TBucket);
  // The 48 bytes stand for the map's own cost per node, an estimate.
  n += late_.size() * (sizeof(TBucket) + 48);  // a node of the map
  return n;
}

}  // namespace vx::logread
