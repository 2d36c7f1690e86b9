/*
 * Turns a fault's name, with an optional byte count after a colon, into a setting, and returns no
 * value for an unknown name, a malformed count or a count where none applies.
 */
#include "probe/sim/ProbeFault.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

namespace vx {

std::optional<TProbeFaultSetting> ParseProbeFault(std::string_view text) {
  struct TName {
    std::string_view Name;
    TProbeFault Fault;
    bool TakesBytes;
  };
  static constexpr std::array<TName, 9> kNames = {{
      {"none", TProbeFault::None, false},
      {"silent", TProbeFault::Silent, false},
      {"bad-first-byte", TProbeFault::BadFirstByte, false},
      {"cut", TProbeFault::CutOff, true},
      {"no-cr", TProbeFault::NoCr, false},
      {"unplug", TProbeFault::Unplug, true},
      {"frozen", TProbeFault::Frozen, false},
      {"out-of-range", TProbeFault::OutOfRange, false},
      {"not-number", TProbeFault::NotNumber, false},
  }};
  const std::size_t colon = text.find(':');
  // Without a colon the position is npos, and substr takes the whole text.
  const std::string_view name = text.substr(0, colon);
  const auto found =
      std::find_if(kNames.begin(), kNames.end(), [&](const TName& n) { return n.Name == name; });
  if (found == kNames.end()) return std::nullopt;
  // faultBytes starts at its default, so "cut" means 40 bytes while "cut:0" means none.
  TProbeFaultSetting setting{found->Fault};
  if (colon != std::string_view::npos) {
    if (!found->TakesBytes) return std::nullopt;
    const std::string_view digits = text.substr(colon + 1);
    int bytes = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bytes);
    // from_chars stops at the first character it cannot use, so the end check is what rejects
    // "cut:12x"; "cut:" fails with an error.
    if (error != std::errc() || end != digits.data() + digits.size() || bytes < 0) {
      return std::nullopt;
    }
    setting.faultBytes = bytes;
  }
  return setting;
}

}  // namespace vx
