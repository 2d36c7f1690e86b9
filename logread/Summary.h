#pragma once
// Summaries of polls by time bucket at several resolutions: what a year of log keeps in memory
// and in its index instead of its 63 million polls. A bucket holds min/max/sum/count per
// quantity, its first and last instant, the longest step between polls into it (gaps), and the
// byte range of its lines in the file, so that a zoomed-in range is read again from the file.

#include <cstdint>
#include <map>
#include <vector>

#include "logread/Poll.h"

namespace vx::logread {

// More than this between two polls is a gap (polls come every 500 ms).
inline constexpr int64_t kGapMs = 2000;

struct TBucket {
  int64_t Key = 0;  // floor(instant / width)
  int64_t FirstMs = 0;
  int64_t LastMs = 0;
  uint64_t OffsetBegin = 0;  // the earliest of its lines in the (uncompressed) file
  uint64_t OffsetEnd = 0;    // just after the latest of its lines
  uint32_t Polls = 0;
  uint32_t EmptyPolls = 0;
  uint32_t MaxStepMs = 0;  // the longest step from a poll to the next one that lands here
  uint32_t Count[kQuantities] = {};
  float Min[kQuantities] = {};
  float Max[kQuantities] = {};
  double Sum[kQuantities] = {};

  void Add(const TPoll& poll, uint64_t offset, uint64_t end);
  void Merge(const TBucket& other);
};

int64_t FloorDiv(int64_t a, int64_t b);

class TSummary {
 public:
  static constexpr int64_t kBaseWidthMs = 60'000;
  static constexpr int kLevelFactor = 8;
  static constexpr int kLevels = 6;  // one minute to 22.8 days a bucket

  static int64_t WidthMs(int level);

  // A poll read at [offset, end) of its file; `stepMs` is the time since the poll before it in
  // the file, or negative when unknown.
  void Add(const TPoll& poll, uint64_t offset, uint64_t end, int64_t stepMs);
  // The step into the bucket holding `instantMs`, learnt when two parts read apart are joined.
  void NoteStep(int64_t instantMs, int64_t stepMs);
  // Adds another summary's base buckets (parts of one file read in parallel, a grown file).
  void Merge(TSummary&& other);
  // Room for the base buckets of `bytes` of log (about 5.6 KB of lines a minute).
  void Reserve(uint64_t bytes) { levels_[0].reserve(static_cast<size_t>(bytes / 4096 + 16)); }
  // Rebuilds the coarser levels from the base.
  void BuildLevels();
  // Puts the buckets that came out of order into the base (Merge and BuildLevels do it).
  void Settle();

  const std::vector<TBucket>& Level(int level) const { return levels_[level]; }
  std::vector<TBucket>& Base() { return levels_[0]; }
  const std::vector<TBucket>& Base() const { return levels_[0]; }
  size_t MemoryBytes() const;

 private:
  TBucket& At(int64_t key);
  std::vector<TBucket> levels_[kLevels];
  // Buckets of minutes before the base's last one that it does not hold, until Settle(): a
  // file in reverse or shuffled order would otherwise insert into the base's front at every
  // new minute (hours for a year).
  std::map<int64_t, TBucket> late_;
};

}  // namespace vx::logread
