#pragma once
// Cuts a stream of bytes into lines and reads them, keeping what a part of a file needs to be
// joined to the next one: the first and last instant, the step between polls, the counts.

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "logread/LineParser.h"
#include "logread/Poll.h"

namespace vx::logread {

class TLineScanner {
 public:
  static constexpr int64_t kNone = std::numeric_limits<int64_t>::min();

  // Reads the complete lines of data[0, size) that starts at `offset` of the file, calling
  // onPoll(poll, lineOffset, lineEnd, stepMs) for each poll (stepMs < 0: no poll before it
  // here). Returns the bytes consumed: up to and including the last "\n".
  template <typename OnPoll>
  size_t Feed(const char* data, size_t size, uint64_t offset, OnPoll&& onPoll) {
    const char* p = data;
    const char* end = data + size;
    TPoll poll;
    while (p < end) {
      const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (nl == nullptr) break;
      const uint64_t lineOffset = offset + static_cast<uint64_t>(p - data);
      const uint64_t lineEnd = offset + static_cast<uint64_t>(nl + 1 - data);
      switch (ParseLine(std::string_view(p, static_cast<size_t>(nl - p)), poll, &days_)) {
        case TLineKind::Record: {
          ++Counts.Records;
          if (poll.Empty()) ++Counts.EmptyPolls;
          int64_t step = -1;
          if (LastInstant != kNone) {
            if (poll.InstantMs < LastInstant) {
              ++Counts.OutOfOrder;
            } else {
              step = poll.InstantMs - LastInstant;
            }
          } else {
            FirstInstant = poll.InstantMs;
          }
          if (LastInstant == kNone || poll.InstantMs >= LastInstant) LastInstant = poll.InstantMs;
          onPoll(poll, lineOffset, lineEnd, step);
          break;
        }
        case TLineKind::Header:
          ++Counts.Headers;
          break;
        case TLineKind::Bad:
          ++Counts.BadLines;
          break;
      }
      LastLineOffset = lineOffset;
      LastLineEnd = lineEnd;
      p = nl + 1;
    }
    return static_cast<size_t>(p - data);
  }

  TReadCounts Counts;
  int64_t FirstInstant = kNone;  // of the first poll fed, in file order
  int64_t LastInstant = kNone;   // the latest instant so far
  uint64_t LastLineOffset = 0;
  uint64_t LastLineEnd = 0;

 private:
  TDayCache days_;
};

}  // namespace vx::logread
