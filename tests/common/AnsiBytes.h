#pragma once
// The probe's code page read backwards, for tests that compose the bytes a probe would send.

#include <QChar>
#include <cstdint>
#include <optional>

#include "probe/link/AnsiCodePage.h"

namespace vx {

// The byte that AnsiByteToChar maps to character, or nothing for a character the code page
// cannot hold.
inline std::optional<std::uint8_t> CharToAnsiByte(QChar character) {
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    if (AnsiByteToChar(b) == character) return b;
  }
  return std::nullopt;
}

}  // namespace vx
