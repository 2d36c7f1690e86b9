#pragma once
// What a first open has read so far, for the log window to draw before the index is complete:
// the readers hand over their finished buckets every few MB, coarsened to eight minutes a
// bucket (a year in about 7 MB; the one-minute base would double the open's peak memory).
// A file read in parts shows holes until every part has come past them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "logread/Summary.h"

namespace vx::logread {

class TPreview {
 public:
  // Of TSummary: eight minutes a bucket, and 64 for wide columns (a year on screen visits
  // 8 200 buckets a frame, not 66 000).
  static constexpr int kLevel = 1;
  static constexpr int kLevels = 2;
  static constexpr uint64_t kEveryBytes = 4 << 20;  // a reader hands over this often

  // `handedOver` is called on the reader's thread after each hand-over, outside the lock (a
  // test holds the reader there to look at the preview of a file half read).
  explicit TPreview(std::function<void()> handedOver = {}) : handedOver_(std::move(handedOver)) {}

  // Adds the base buckets of `base` (sorted, one reader's) with keys after `publishedKey`, and
  // moves `publishedKey` on. The last bucket may still grow and waits, unless `all`.
  void Publish(const std::vector<TBucket>& base, int64_t& publishedKey, bool all);
  // Adds buckets already coarsened to kLevel (an index found in the cache).
  void AddCoarse(const std::vector<TBucket>& coarse);

  // Grows with every hand-over. Any thread.
  uint64_t Revision() const { return revision_.load(std::memory_order_acquire); }
  // The first and last instant handed over; false before any.
  bool Span(int64_t& firstMs, int64_t& lastMs) const;
  // Calls `visit` under the lock with each bucket that reaches into [fromMs, toMs), in order:
  // of the coarsest level with two buckets in `columnMs`, as TLogSet's envelope chooses.
  void Visit(int64_t fromMs, int64_t toMs, int64_t columnMs,
             const std::function<void(const TBucket&)>& visit) const;
  size_t MemoryBytes() const;

 private:
  void AddLocked(int64_t key, const TBucket& bucket);

  mutable std::mutex mutex_;
  std::map<int64_t, TBucket> levels_[kLevels];  // by key; the parts fill in at both ends
  std::atomic<uint64_t> revision_{0};
  std::function<void()> handedOver_;
};

}  // namespace vx::logread
