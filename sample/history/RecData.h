#pragma once
// The sample history: one slot per 500 ms tick, six minutes in all.

#include <array>

#include "platform/format/DateTime.h"

namespace vx {

struct TRecData {
  double Temp;
  double RH;
  double DP;
  TDateTime Stamp;
};

inline constexpr int kRecSlots = 720;
inline constexpr int kShiftSlots = 120;  // one minute of ticks dropped per shift
inline constexpr double NoValue = -99.0;

using TRecDataArray = std::array<TRecData, kRecSlots>;

// The UTC offset (seconds) in force at each slot's latest stamping, kept beside the history,
// whose records hold local times only.
using TStampOffsetArray = std::array<int, kRecSlots>;

// Zero-initialised static storage: every field 0 and RecIndex 0 until InitRecDataAry runs.
extern TRecDataArray RecDataAry;
extern int RecIndex;

// A measurement counts as present when it is 0 or greater.
inline bool IsPresent(double value) {
  return value >= 0;
}

void InitRecDataAry(TRecDataArray& ary, int& index);
void AdvanceRecDataAry(TRecDataArray& ary, int& index, TDateTime now);
// The same, with the offsets moved along with their slots and the new slot's offset set.
void AdvanceRecDataAry(TRecDataArray& ary, TStampOffsetArray& offsets, int& index, TLocalStamp now);

// The program's own history.
inline void InitRecDataAry() {
  InitRecDataAry(RecDataAry, RecIndex);
}
inline void AdvanceRecDataAry(TDateTime now) {
  AdvanceRecDataAry(RecDataAry, RecIndex, now);
}

}  // namespace vx
