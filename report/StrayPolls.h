#pragma once
// Polls far from all others: a box whose clock was not yet set writes 1970, a bad clock 9999.
// Left in, a few of them stretch a report of a week over centuries. The polls are split where
// more than a year passes without one; the part with the most polls is the log, the others are
// strays, told apart by the default period.

#include <cstdint>
#include <vector>

#include "logread/LogSet.h"

namespace vx::report {

// More than this between two polls, and those on the far side are strays.
inline constexpr int64_t kStrayGapMs = 366LL * 24 * 3'600'000;

struct TPollGroup {
  int64_t FirstMs = 0;
  int64_t LastMs = 0;
  uint64_t Polls = 0;  // empty ones included
};

struct TStraySplit {
  TPollGroup Main;                 // the most polls (the later one of a tie)
  std::vector<TPollGroup> Strays;  // in time order
};

// From the files' coarsest summaries, which keep each bucket's first and last instant: exact
// to the poll, and no file read again. The set must hold a poll.
TStraySplit SplitStrays(const logread::TLogSet& set);

}  // namespace vx::report
