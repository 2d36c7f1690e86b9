// Truncation of extended-precision products, read from the bit pattern.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "render/PixelMath.h"

namespace vx {
namespace {

TEST(TruncProduct, TruncatesTowardZeroAndHoldsTheIntRange) {
  constexpr long double kInf = std::numeric_limits<long double>::infinity();
  const struct {
    long double value;
    std::int64_t want;
  } cases[] = {
      {0.0L, 0},
      {-0.0L, 0},
      {0.999999L, 0},
      {-0.999999L, 0},
      {1.0L, 1},
      {98.1L, 98},
      {-7.65L, -7},
      {-91.87L, -91},
      {90.0L * 10.9L, 980},  // 10.9 as a long double lies just below 10.9
      {std::nextafter(981.0L, 0.0L), 980},
      {981.0L, 981},
      {std::numeric_limits<long double>::denorm_min(), 0},
      {2147483647.9L, INT_MAX},
      {2147483648.0L, INT_MAX},
      {-2147483648.0L, INT_MIN},
      {-2147483647.5L, -2147483647},
      {-2147483649.0L, INT_MIN},
      {1e300L, INT_MAX},
      {-1e300L, INT_MIN},
      {kInf, INT_MAX},
      {-kInf, INT_MIN},
      {std::numeric_limits<long double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncProduct(c.value), c.want) << double(c.value);
}

TEST(TruncProduct, AgreesWithTheLanguageConversionInsideTheIntRange) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> value(-3e9, 3e9);
  std::uniform_real_distribution<double> scale(-20, 20);
  for (int i = 0; i < 200000; ++i) {
    const long double p = static_cast<long double>(value(rng) / 1e3) * scale(rng);
    EXPECT_EQ(TruncProduct(p), static_cast<std::int64_t>(p)) << double(p);
  }
}

// The reference: the product formed by the extended-precision unit itself.
std::int64_t Reference(double a, double b) {
  return TruncProduct(static_cast<long double>(a) * b);
}

TEST(TruncMul, MatchesTheExtendedProductOnEdgeCases) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           0.5,
                           360.0,
                           719.0,
                           338.0 / 720,
                           4.24,
                           8.48,
                           45.25,
                           -99.0,
                           1e300,
                           -1e300,
                           1e-300,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::max(),
                           2147483647.0,
                           2147483648.0,
                           -2147483648.0,
                           std::nextafter(1.0, 0.0),
                           std::nextafter(1.0, 2.0),
                           kInf,
                           -kInf,
                           kNaN};
  for (const double a : values) {
    for (const double b : values) {
      const bool undefined = std::isnan(a) || std::isnan(b) ||
                             ((std::isinf(a) || std::isinf(b)) && (a == 0 || b == 0));
      EXPECT_EQ(TruncMul(a, b), undefined ? 0 : Reference(a, b)) << a << " * " << b;
    }
  }
  // (1 + 2^-33)(1 - 2^-33) = 1 - 2^-66 rounds up to 1 in 64 bits.
  EXPECT_EQ(TruncMul(1 + std::ldexp(1.0, -33), 1 - std::ldexp(1.0, -33)), 1);
  EXPECT_EQ(TruncMul(-(1 + std::ldexp(1.0, -33)), 8 - std::ldexp(1.0, -30)), -8);
  // 145295143558111 * 253921 = 2^65 - 1, a tie at 64 bits that goes to the even 2^65.
  EXPECT_EQ(TruncMul(145295143558111.0, std::ldexp(253921.0, -60)), 32);
  EXPECT_EQ(Reference(145295143558111.0, std::ldexp(253921.0, -60)), 32);
  // (1 + 2^-32)(1 - 2^-32) = 1 - 2^-64 is held exactly and truncates to 0.
  EXPECT_EQ(TruncMul(1 + std::ldexp(1.0, -32), 1 - std::ldexp(1.0, -32)), 0);
  // 338 / 720 as a double lies just below 169 / 360: slot 360 lands on column 168.
  EXPECT_EQ(TruncMul(360, 338.0 / 720), 168);
}

TEST(TruncMul, MatchesTheExtendedProductOnChartCoordinates) {
  for (const int w : {338, 337, 500, 720, 1000}) {
    for (int j = 0; j < 720; ++j) {
      EXPECT_EQ(TruncMul(j, w / 720.0), Reference(j, w / 720.0)) << w << " " << j;
    }
  }
  // Every value with one decimal on both vertical scales, and a step below and above each.
  for (const double sy : {4.24, 8.48, 424 / 100.0, 424 / 50.0, 3.33, 7.77}) {
    for (int tenths = -1000; tenths <= 12000; ++tenths) {
      const double v = tenths / 10.0;
      for (const double x : {v, std::nextafter(v, -1e9), std::nextafter(v, 1e9)}) {
        EXPECT_EQ(TruncMul(x, sy), Reference(x, sy)) << x << " * " << sy;
      }
    }
  }
}

TEST(TruncMul, MatchesTheExtendedProductOnRandomOperands) {
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<std::uint64_t> bits;
  std::uniform_real_distribution<double> exponent(-40, 40);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int i = 0; i < 300000; ++i) {
    // Near-integer products, where the rounding to 64 bits decides the truncation.
    const double a = std::round(unit(rng) * 1e6);
    const double b = std::nextafter(std::ldexp(1.0, static_cast<int>(exponent(rng) / 4)),
                                    (bits(rng) & 1) != 0 ? 0.0 : 1e9);
    EXPECT_EQ(TruncMul(a, b), Reference(a, b)) << a << " * " << b;
    // b = n / a rounded: a * b lies within a few units of 2^-53 of n, and about one pair in
    // two thousand is closer than 2^-64, where only the rounding to 64 bits decides.
    const double n = std::round(std::abs(unit(rng)) * 1000) + 1;
    const double e = 1 + std::abs(unit(rng));
    EXPECT_EQ(TruncMul(e, n / e), Reference(e, n / e)) << e << " * " << n / e;
    EXPECT_EQ(TruncMul(-e, n / e), Reference(-e, n / e)) << -e << " * " << n / e;
    // Operands of random bit patterns and magnitudes.
    const double c = std::ldexp(unit(rng), static_cast<int>(exponent(rng)));
    const double d = std::bit_cast<double>((bits(rng) & 0x800fffffffffffffu) |
                                           (static_cast<std::uint64_t>(1003 + i % 40) << 52));
    EXPECT_EQ(TruncMul(c, d), Reference(c, d)) << c << " * " << d;
  }
}

}  // namespace
}  // namespace vx
