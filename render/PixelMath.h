#pragma once
// Scaled coordinates: a product truncated toward zero, then integer sums, both held to the
// int range so that absurd values land far off the canvas instead of overflowing.

#include <cmath>
#include <cstdint>
#include <limits>

namespace vx {

inline std::int64_t TruncProduct(long double product) {
  constexpr long double kMin = std::numeric_limits<int>::min();
  constexpr long double kMax = std::numeric_limits<int>::max();
  if (std::isnan(product)) return 0;
  if (product <= kMin) return std::numeric_limits<int>::min();
  if (product >= kMax) return std::numeric_limits<int>::max();
  return static_cast<std::int64_t>(product);  // conversion truncates toward zero
}

inline int ClampToInt(std::int64_t v) {
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

}  // namespace vx
