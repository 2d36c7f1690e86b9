/*
 * Merges summary buckets into maps of ever coarser width, so that a log can be drawn while it is
 * still being read. Publish and AddCoarse fill the maps under the mutex, then raise the revision
 * and call the handler; Span and Visit read under the same mutex.
 */
#include "logread/Preview.h"

#include <algorithm>

namespace vx::logread {
namespace {

int64_t CoarseKey(int64_t baseKey) {
  int64_t key = baseKey;
  for (int i = 0; i < TPreview::kLevel; ++i) key = FloorDiv(key, TSummary::kLevelFactor);
  return key;
}

}  // namespace

// The caller holds the mutex. `key` must already be at the coarsening of level 0; each further
// level divides it again.
void TPreview::AddLocked(int64_t key, const TBucket& bucket) {
  for (auto& level : levels_) {
    auto [it, added] = level.try_emplace(key);
    if (added) it->second.Key = key;
    it->second.Merge(bucket);
    key = FloorDiv(key, TSummary::kLevelFactor);
  }
}

void TPreview::Publish(const std::vector<TBucket>& base, int64_t& publishedKey, bool all) {
  auto from = std::upper_bound(base.begin(), base.end(), publishedKey,
                               [](int64_t k, const TBucket& b) { return k < b.Key; });
  auto to = base.end();
  // The last bucket waits unless `all` is set: buckets up to publishedKey are skipped next time,
  // so polls added to it later would be missed.
  if (!all && to != from) --to;
  if (from == to) return;
  {
    std::lock_guard lock(mutex_);
    for (auto it = from; it != to; ++it) AddLocked(CoarseKey(it->Key), *it);
  }
  publishedKey = std::prev(to)->Key;
  revision_.fetch_add(1, std::memory_order_release);
  // Called after the lock is released, so the handler can call Span or Visit.
  if (handedOver_) handedOver_();
}

void TPreview::AddCoarse(const std::vector<TBucket>& coarse) {
  if (coarse.empty()) return;
  {
    std::lock_guard lock(mutex_);
    for (const TBucket& b : coarse) AddLocked(b.Key, b);
  }
  revision_.fetch_add(1, std::memory_order_release);
  if (handedOver_) handedOver_();
}

bool TPreview::Span(int64_t& firstMs, int64_t& lastMs) const {
  std::lock_guard lock(mutex_);
  const auto& buckets = levels_[0];
  if (buckets.empty()) return false;
  // Buckets are keyed by time, and a bucket's instants stay inside it.
  firstMs = buckets.begin()->second.FirstMs;
  lastMs = buckets.rbegin()->second.LastMs;
  return true;
}

void TPreview::Visit(int64_t fromMs, int64_t toMs, int64_t columnMs,
                     const std::function<void(const TBucket&)>& visit) const {
  // The coarsest level with at least two buckets to a column; narrower columns get level 0.
  int level = 0;
  while (level + 1 < kLevels && TSummary::WidthMs(kLevel + level + 1) * 2 <= columnMs) ++level;
  const int64_t width = TSummary::WidthMs(kLevel + level);
  std::lock_guard lock(mutex_);
  const auto& buckets = levels_[level];
  for (auto it = buckets.lower_bound(FloorDiv(fromMs, width));
       it != buckets.end() && it->second.FirstMs < toMs; ++it) {
    // Runs under the lock, so `visit` must not call back into this object.
    if (it->second.LastMs >= fromMs) visit(it->second);
  }
}

size_t TPreview::MemoryBytes() const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  // A map node: the pair and about four words of the tree.
  for (const auto& level : levels_) {
    n += level.size() * (sizeof(std::pair<const int64_t, TBucket>) + 4 * sizeof(void*));
  }
  return n;
}

}  // namespace vx::logread
