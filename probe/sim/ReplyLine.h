#pragma once

#include <string>
#include <string_view>

#include "probe/sim/RoomClimate.h"

namespace vx {

// The reply line of a reading: 24 fields separated by ";", humidity in field 1, temperature in
// field 5, dew point in field 10, descriptive texts with spaces in fields 16, 17, 22 and 23, the
// degree sign as the single byte 0xB0, ending in ";" and CR.
std::string ComposeReplyLine(const TProbeReading& reading);
std::string ComposeReplyLine(std::string_view humidity, std::string_view temperature,
                             std::string_view dewPoint, int sampleNumber);

}  // namespace vx
