/*
 * Hands each closed slot and its UTC offset straight to the borrowed log.
 */
#include "export/SessionLogListener.h"

namespace vx {

void TSessionLogListener::SlotClosed(const TSlotClosed& slot) {
  log_.Append(slot.Slot, slot.UtcOffsetSeconds);
}

}  // namespace vx
