#pragma once
// Every poll of one file in a time range, in time order, read from the file itself: the reading
// under TLogSet::ForEachPoll. Its buckets say where in the file each hour's last line lies; once
// reading has passed it, that hour is complete (late lines included) and is handed out sorted.
// An uncompressed file is parsed in blocks on one thread a core, handed out on the caller's
// thread in the order a single reader gives.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "logread/FileIndex.h"
#include "logread/Poll.h"
#include "platform/base/Result.h"

namespace vx::logread {

inline constexpr int64_t kWindowBuckets = 60;  // polls are handed out an hour of buckets at a time

struct TStreamOptions {
  unsigned Threads =
      0;  // parsing threads; 0: one per core it may use; 1: the caller's thread alone
  // Where the parsing threads cut the file (at the next line start): a range shorter than two
  // blocks is read on the caller's thread.
  size_t BlockBytes = size_t{256} << 10;
  size_t InFlightBytes = size_t{16} << 20;  // blocks claimed and not yet handed out
};

// Hands the polls of `file` with instants in [fromMs, toMs) to `visit` in time order, equal
// instants in file order. False when `visit` returned false.
TResult<bool> StreamFile(const TFileIndex& file, int64_t fromMs, int64_t toMs,
                         const std::function<bool(const TPoll&)>& visit,
                         const TStreamOptions& options = {});

}  // namespace vx::logread
