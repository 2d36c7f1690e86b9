#pragma once
// How one transaction ended, in the terms a user acts on (TLinkOutcome, a value of the road):
// the probe answered, it stayed silent, the adapter is not there, or this user may not open it.

#include <QString>
#include <cstdint>

#include "sample/road/Sample.h"

namespace vx {

// The outcome of D2XXTransaction's status and reply.
TLinkOutcome ClassifyTransaction(std::int32_t status, const QString& reply);

}  // namespace vx
