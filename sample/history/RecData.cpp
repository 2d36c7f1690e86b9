#include "sample/history/RecData.h"

#include <algorithm>

namespace vx {

TRecDataArray RecDataAry{};
int RecIndex = 0;

namespace {

constexpr TRecData kEmptySlot{NoValue, NoValue, NoValue, 0.0};

// Opens the slot after index; at the end of the array the oldest minute is dropped first.
template <typename T>
void OpenNextSlot(std::array<T, kRecSlots>& ary, int& index, const T& empty, const T& opened) {
  ++index;
  if (index >= kRecSlots - 1) {
    index = kRecSlots - 1 - kShiftSlots;
    // The target lies below the source, so a forward copy never reads an overwritten slot.
    std::copy(ary.begin() + kShiftSlots, ary.end(), ary.begin());
    std::fill(ary.end() - kShiftSlots, ary.end(), empty);
  }
  ary[static_cast<size_t>(index)] = opened;
}

}  // namespace

void InitRecDataAry(TRecDataArray& ary, int& index) {
  ary.fill(kEmptySlot);
  index = -1;
}

void AdvanceRecDataAry(TRecDataArray& ary, int& index, TDateTime now) {
  OpenNextSlot(ary, index, kEmptySlot, TRecData{NoValue, NoValue, NoValue, now});
}

void AdvanceRecDataAry(TRecDataArray& ary, TStampOffsetArray& offsets, int& index,
                       TLocalStamp now) {
  int offsetIndex = index;
  OpenNextSlot(offsets, offsetIndex, 0, now.UtcOffsetSeconds);
  AdvanceRecDataAry(ary, index, now.Local);
}

}  // namespace vx
