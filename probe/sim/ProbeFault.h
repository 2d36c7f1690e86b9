#pragma once

#include <optional>
#include <string_view>

namespace vx {

enum class TProbeFault {
  None,          // well-formed replies
  Silent,        // no reply at all
  BadFirstByte,  // a line feed before the line
  CutOff,        // the line stops after faultBytes bytes, then silence
  NoCr,          // 300 bytes beginning with "{" and without CR
  Unplug,        // faultBytes bytes of the line, then, once the reader has taken them, the
                 // terminal is gone (the reader's next call fails) and so is Path()
  Frozen,        // identical replies: values and sample number stand still
  OutOfRange,    // humidity 150.00, temperature -300.00, dew point 1e400
  NotNumber,     // "---.-" in the three value fields
};

// "none", "silent", "bad-first-byte", "cut:N", "no-cr", "unplug:N", "frozen", "out-of-range",
// "not-number"; N is the number of bytes sent before the cut (default 40).
struct TProbeFaultSetting {
  TProbeFault fault = TProbeFault::None;
  int faultBytes = 40;
};
std::optional<TProbeFaultSetting> ParseProbeFault(std::string_view text);

}  // namespace vx
