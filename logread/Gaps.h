#pragma once
// The stretches without polls of a range, found from the summaries: a bucket keeps the longest
// step into it, so only the buckets with a long one are looked into, from the coarsest level
// down. A stretch runs from the end of the last poll's 500 ms to the next poll.

#include <cstdint>
#include <vector>

#include "logread/LogSet.h"

namespace vx::logread {

struct TGapSpan {
  int64_t FromMs = 0;
  int64_t ToMs = 0;
  // False: the summaries know only that a stretch of this length lies inside the minute
  // [FromMs, ToMs) holds; its polls tell where (LocateGaps).
  bool Located = true;
  int64_t LengthMs = 0;
};

// Every stretch of at least minMs that overlaps [fromMs, toMs), in time order. Never reads a
// file. Polls are 500 ms apart, so a stretch is a step of minMs + 500 ms or more.
std::vector<TGapSpan> SummaryGaps(const TLogSet& set, int64_t fromMs, int64_t toMs, int64_t minMs);

// The stretches of at least minMs between the polls given (in time order).
std::vector<TGapSpan> GapsBetween(const std::vector<TPoll>& polls, int64_t minMs);

}  // namespace vx::logread
