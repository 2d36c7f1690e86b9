#include "app/history/RecData.h"

#include <algorithm>

namespace vx {

TRecDataArray RecDataAry{};
int RecIndex = 0;

namespace {
constexpr TRecData kEmptySlot{NoValue, NoValue, NoValue, 0.0};
}

void InitRecDataAry(TRecDataArray& ary, int& index) {
  ary.fill(kEmptySlot);
  index = -1;
}

void AdvanceRecDataAry(TRecDataArray& ary, int& index, TDateTime now) {
  ++index;
  if (index >= kRecSlots - 1) {
    index = kRecSlots - 1 - kShiftSlots;
    // The target lies below the source, so a forward copy never reads an overwritten slot.
    std::copy(ary.begin() + kShiftSlots, ary.end(), ary.begin());
    std::fill(ary.end() - kShiftSlots, ary.end(), kEmptySlot);
  }
  ary[static_cast<size_t>(index)] = TRecData{NoValue, NoValue, NoValue, now};
}

}  // namespace vx
