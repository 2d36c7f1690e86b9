#pragma once
// Scaled coordinates: a product truncated toward zero, then integer sums, both held to the
// int range so that absurd values land far off the canvas instead of overflowing.

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vx {

static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "products are formed in the 80-bit extended format");

// trunc(product), held to the int range; NaN gives 0. Read straight from the 80-bit pattern:
// the x87 conversion switches the rounding mode on every call, which cost more than all the
// rest of a chart redraw.
inline std::int64_t TruncProduct(long double product) {
  std::uint64_t mantissa = 0;  // the integer bit explicit at bit 63
  std::uint16_t signExponent = 0;
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &product, sizeof bytes);
  std::memcpy(&mantissa, bytes, sizeof mantissa);
  std::memcpy(&signExponent, bytes + sizeof mantissa, sizeof signExponent);
  const bool negative = (signExponent & 0x8000u) != 0;
  const int biased = signExponent & 0x7fff;
  if (biased == 0x7fff && (mantissa << 1) != 0) return 0;  // NaN
  const int exponent = biased - 16383;
  if (exponent < 0) return 0;
  if (exponent >= 31) return negative ? INT_MIN : INT_MAX;
  const auto magnitude = static_cast<std::int64_t>(mantissa >> (63 - exponent));
  return negative ? -magnitude : magnitude;
}

// trunc(a * b) with the product formed in the 80-bit extended format, held to the int range;
// NaN gives 0. For the per-slot coordinates of the chart.
inline std::int64_t TruncMul(double a, double b) {
  // Fast path, which keeps most calls off the x87 unit (the extended product on every call
  // made the chart redraw slower): the double product lies within |p| * 2^-52 of the extended
  // one, so when it is further than that from every integer both truncate alike.
  const double rounded = a * b;
  if (std::abs(rounded) < 2147483648.0) {
    const auto t = static_cast<std::int64_t>(rounded);
    const double fraction = std::abs(rounded - static_cast<double>(t));
    const double margin = std::abs(rounded) * 0x1p-50;
    if (fraction > margin && 1.0 - fraction > margin) return t;
  }
  return TruncProduct(static_cast<long double>(a) * b);
}

inline int ClampToInt(std::int64_t v) {
  if (v < INT_MIN) return INT_MIN;
  if (v > INT_MAX) return INT_MAX;
  return static_cast<int>(v);
}

}  // namespace vx
