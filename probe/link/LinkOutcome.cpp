#include "probe/link/LinkOutcome.h"

#include "probe/link/D2XXUnit2.h"

namespace vx {

TLinkOutcome ClassifyTransaction(std::int32_t status, const QString& reply) {
  if (status == 0) return reply.isEmpty() ? TLinkOutcome::Silent : TLinkOutcome::Answered;
  switch (static_cast<FT_STATUS>(status)) {
    case FT_DEVICE_NOT_FOUND:
      return TLinkOutcome::NoAdapter;
    case FT_PERMISSION_DENIED:
      return TLinkOutcome::PermissionDenied;
    case FT_DEVICE_NOT_OPENED:
      return TLinkOutcome::NotOpened;
    default:
      // A failed send or read on an open adapter, or an incomplete line: the probe said nothing
      // usable. (kNoCompleteLine is negative and lands here too.)
      return TLinkOutcome::Silent;
  }
}

}  // namespace vx
