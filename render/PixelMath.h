#pragma once
// Scaled coordinates: a product truncated toward zero, then integer sums, both held to the
// int range so that absurd values land far off the canvas instead of overflowing.

#include <bit>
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
// NaN gives 0. Same result as TruncProduct(static_cast<long double>(a) * b), done in integer
// arithmetic: the exact product of the two 53-bit mantissas rounded to 64 bits, ties to even,
// as the extended multiply rounds it. For the per-slot coordinates of the chart.
inline std::int64_t TruncMul(double a, double b) {
  // Fast path: the double product lies within |p| * 2^-52 of the extended one, so when it is
  // further than that from every integer both truncate alike.
  const double rounded = a * b;
  if (std::abs(rounded) < 2147483648.0) {
    const auto t = static_cast<std::int64_t>(rounded);
    const double fraction = std::abs(rounded - static_cast<double>(t));
    const double margin = std::abs(rounded) * 0x1p-50;
    if (fraction > margin && 1.0 - fraction > margin) return t;
  }

  if (std::isnan(a) || std::isnan(b)) return 0;
  const bool negative = std::signbit(a) != std::signbit(b);
  if (std::isinf(a) || std::isinf(b)) {
    if (a == 0 || b == 0) return 0;  // inf * 0 is NaN
    return negative ? INT_MIN : INT_MAX;
  }
  // |v| = mantissa * 2^exponent
  const auto unpack = [](double v, std::uint64_t& mantissa, int& exponent) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased != 0) mantissa |= std::uint64_t{1} << 52;
    exponent = (biased != 0 ? biased : 1) - 1075;
  };
  std::uint64_t ma = 0;
  std::uint64_t mb = 0;
  int ea = 0;
  int eb = 0;
  unpack(a, ma, ea);
  unpack(b, mb, eb);
  if (ma == 0 || mb == 0) return 0;

  __extension__ using TWide = unsigned __int128;
  const TWide p = static_cast<TWide>(ma) * mb;
  const auto hi = static_cast<std::uint64_t>(p >> 64);
  const auto lo = static_cast<std::uint64_t>(p);
  int exponent = ea + eb;
  std::uint64_t m = lo;
  if (hi != 0) {
    int shift = 64 - std::countl_zero(hi);  // bits beyond the 64 kept
    const TWide rest = p & ((static_cast<TWide>(1) << shift) - 1);
    const TWide half = static_cast<TWide>(1) << (shift - 1);
    m = static_cast<std::uint64_t>(p >> shift);
    if (rest > half || (rest == half && (m & 1) != 0)) {
      if (++m == 0) {
        m = std::uint64_t{1} << 63;
        ++shift;
      }
    }
    exponent += shift;
  }

  std::uint64_t magnitude = 0;
  bool saturated = false;
  if (exponent >= 0) {
    saturated = exponent >= 31 || (m >> (31 - exponent)) != 0;
    if (!saturated) magnitude = m << exponent;
  } else if (exponent > -64) {
    magnitude = m >> -exponent;
    saturated = magnitude > INT_MAX;
  }
  if (saturated) return negative ? INT_MIN : INT_MAX;
  const auto v = static_cast<std::int64_t>(magnitude);
  return negative ? -v : v;
}

inline int ClampToInt(std::int64_t v) {
  if (v < INT_MIN) return INT_MIN;
  if (v > INT_MAX) return INT_MAX;
  return static_cast<int>(v);
}

}  // namespace vx
