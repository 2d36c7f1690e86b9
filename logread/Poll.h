#pragma once
// One poll of the session log as the reader hands it on: its instant in UTC and three values.

#include <cmath>
#include <cstdint>
#include <limits>

#include "logline/LogLine.h"

namespace vx::logread {

// The three quantities in the order of the log's columns.
using vx::TQuantity;
inline constexpr int kQuantities = kQuantityCount;

// A value the poll did not get (no reply, not a number) is a quiet NaN.
inline constexpr double kAbsent = std::numeric_limits<double>::quiet_NaN();

struct TPoll {
  int64_t InstantMs = 0;  // milliseconds since 1970-01-01T00:00:00Z
  double Value[kQuantities] = {kAbsent, kAbsent, kAbsent};

  bool Has(TQuantity q) const { return !std::isnan(Value[static_cast<int>(q)]); }
  double Get(TQuantity q) const { return Value[static_cast<int>(q)]; }
  // A poll without any value: drawn and counted as a gap.
  bool Empty() const {
    return std::isnan(Value[0]) && std::isnan(Value[1]) && std::isnan(Value[2]);
  }
};

// What reading met besides the polls; none of it is a reason to refuse a file.
struct TReadCounts {
  uint64_t Records = 0;     // polls, empty ones included
  uint64_t EmptyPolls = 0;  // polls without any value
  uint64_t Headers = 0;     // header lines (one per start of a new file, or after a rotation)
  uint64_t BadLines = 0;    // complete lines that are neither header nor poll
  uint64_t Fragments = 0;   // a last line without its line end (a crash, a copy taken mid-write)
  uint64_t OutOfOrder = 0;  // polls earlier than the poll before them in the file

  TReadCounts& operator+=(const TReadCounts& o) {
    Records += o.Records;
    EmptyPolls += o.EmptyPolls;
    Headers += o.Headers;
    BadLines += o.BadLines;
    Fragments += o.Fragments;
    OutOfOrder += o.OutOfOrder;
    return *this;
  }
};

}  // namespace vx::logread
