#include "probe/decode/NumberRule.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace vx {

namespace {

__extension__ typedef unsigned __int128 U128;

constexpr U128 kTopBit = U128{1} << 127;

// Mant * 2^Exp2 with the top bit of Mant set: 128 significant bits.
struct TWideFloat {
  U128 Mant;
  std::int64_t Exp2;
};

struct TWideProduct {
  U128 Hi;
  U128 Lo;
};

constexpr TWideProduct Mul128(U128 a, U128 b) {
  constexpr U128 kLow = ~std::uint64_t{0};
  const U128 a0 = a & kLow, a1 = a >> 64, b0 = b & kLow, b1 = b >> 64;
  const U128 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const U128 mid = (p00 >> 64) + (p01 & kLow) + (p10 & kLow);
  return {p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64), (mid << 64) | (p00 & kLow)};
}

// Product of two normalized mantissas: the top 128 bits, renormalized; lo keeps the rest.
constexpr TWideProduct MulNormalized(U128 a, U128 b, std::int64_t& exp2) {
  auto [hi, lo] = Mul128(a, b);
  exp2 += 128;
  if (!(hi & kTopBit)) {
    hi = (hi << 1) | (lo >> 127);
    lo <<= 1;
    --exp2;
  }
  return {hi, lo};
}

constexpr TWideFloat MulRounded(TWideFloat a, TWideFloat b) {
  std::int64_t exp2 = a.Exp2 + b.Exp2;
  auto [hi, lo] = MulNormalized(a.Mant, b.Mant, exp2);
  if (lo & kTopBit) {
    if (++hi == 0) {
      hi = kTopBit;
      ++exp2;
    }
  }
  return {hi, exp2};
}

constexpr int kPowTableSize = 13;  // 10^(2^12) covers every scale that survives the range check

// 10^(2^i). Exact up to 10^32 (5^32 fits the mantissa); from 10^64 on each square adds at most
// half a unit in the 128th bit, so 10^4096 is within 2^-121 (relative).
constexpr std::array<TWideFloat, kPowTableSize> MakePow10Table() {
  std::array<TWideFloat, kPowTableSize> table{};
  table[0] = {U128{10} << 124, -124};
  for (int i = 1; i < kPowTableSize; ++i) table[i] = MulRounded(table[i - 1], table[i - 1]);
  return table;
}

constexpr std::array<TWideFloat, kPowTableSize> kPow10 = MakePow10Table();

// 10^n for 0 <= n < 2^13: exact up to 10^55 (5^55 fits 128 bits), otherwise within 2^-119.
TWideFloat Pow10(std::int64_t n) {
  TWideFloat result{kTopBit, -127};
  for (int i = 0; i < kPowTableSize; ++i) {
    if ((n >> i) & 1) result = MulRounded(result, kPow10[i]);
  }
  return result;
}

// a / b for normalized mantissas: 128 quotient bits, and whether a remainder was left.
TWideFloat Divide(U128 a, U128 b, std::int64_t exp2, bool& inexact) {
  U128 rem = a;
  U128 quot = 0;
  int steps = 128;
  if (a >= b) {
    rem = a - b;
    quot = 1;
    steps = 127;
  }
  for (int j = 0; j < steps; ++j) {
    const bool carry = (rem & kTopBit) != 0;
    rem <<= 1;
    quot <<= 1;
    // With the carry the true remainder is 2^128 + rem, which exceeds b; the wrapped
    // difference is exact because the result is below b.
    if (carry || rem >= b) {
      rem -= b;
      quot |= 1;
    }
  }
  inexact = inexact || rem != 0;
  return {quot, exp2 - steps};
}

int CountLeadingZeros(U128 v) {
  const auto hi = static_cast<std::uint64_t>(v >> 64);
  return hi != 0 ? std::countl_zero(hi) : 64 + std::countl_zero(static_cast<std::uint64_t>(v));
}

// The decimal digits of a field as Mant * 10^Scale. Mant keeps the first 38 significant
// digits (10^38 < 2^128); Sticky records a nonzero digit beyond them.
struct TDecimalDigits {
  U128 Mant = 0;
  int Kept = 0;
  std::int64_t Scale = 0;
  bool Sticky = false;

  void Add(int digit, bool fraction) {
    if (Mant == 0 && digit == 0) {
      if (fraction) --Scale;
      return;
    }
    if (Kept < 38) {
      Mant = Mant * 10 + static_cast<unsigned>(digit);
      ++Kept;
      if (fraction) --Scale;
    } else {
      Sticky = Sticky || digit != 0;
      if (!fraction) ++Scale;
    }
  }
};

bool IsDigit(QChar c) {
  return c >= u'0' && c <= u'9';
}

int DigitValue(QChar c) {
  return c.unicode() - u'0';
}

// Largest exponent magnitude whose value can still be a finite long double, and the scale
// below which everything rounds to zero (10^-4952 is below half the smallest subnormal).
constexpr std::int64_t kMaxDecimalExponent = 4932;
constexpr std::int64_t kZeroDecimalExponent = -4952;

std::optional<long double> ToLongDouble(const TDecimalDigits& digits, std::int64_t scale) {
  if (digits.Mant == 0) return 0.0L;
  // The value lies in [10^(Kept-1+scale), 10^(Kept+scale)).
  if (digits.Kept - 1 + scale > kMaxDecimalExponent) return std::nullopt;
  if (digits.Kept + scale <= kZeroDecimalExponent) return 0.0L;

  const int shift = CountLeadingZeros(digits.Mant);
  const U128 mant = digits.Mant << shift;
  bool sticky = digits.Sticky;
  TWideFloat value{};
  if (scale >= 0) {
    const TWideFloat power = Pow10(scale);
    std::int64_t exp2 = -shift + power.Exp2;
    const auto [hi, lo] = MulNormalized(mant, power.Mant, exp2);
    sticky = sticky || lo != 0;
    value = {hi, exp2};
  } else {
    const TWideFloat power = Pow10(-scale);
    value = Divide(mant, power.Mant, -shift - power.Exp2, sticky);
  }

  // Round the 128 bits to the 64 of long double, ties to even.
  auto top = static_cast<std::uint64_t>(value.Mant >> 64);
  const auto rest = static_cast<std::uint64_t>(value.Mant);
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  std::int64_t exp2 = value.Exp2 + 64;
  if (rest > kHalf || (rest == kHalf && (sticky || (top & 1) != 0))) {
    if (++top == 0) {
      top = kHalf;
      ++exp2;
    }
  }
  const long double result = std::ldexp(static_cast<long double>(top), static_cast<int>(exp2));
  if (std::isinf(result)) return std::nullopt;
  return result;
}

}  // namespace

std::optional<long double> ParseNumber(QStringView field) {
  const qsizetype n = field.size();
  qsizetype i = 0;
  while (i < n && field[i] == u' ') ++i;

  bool negative = false;
  if (i < n && (field[i] == u'+' || field[i] == u'-')) {
    negative = field[i] == u'-';
    ++i;
  }

  TDecimalDigits digits;
  bool mantissaSeen = false;
  for (; i < n && IsDigit(field[i]); ++i) {
    digits.Add(DigitValue(field[i]), false);
    mantissaSeen = true;
  }
  if (i < n && field[i] == u'.') {
    mantissaSeen = true;
    for (++i; i < n && IsDigit(field[i]); ++i) digits.Add(DigitValue(field[i]), true);
  }
  if (!mantissaSeen) return std::nullopt;

  std::int64_t exponent = 0;
  if (i < n && (field[i] == u'E' || field[i] == u'e')) {
    ++i;
    bool exponentNegative = false;
    if (i < n && (field[i] == u'+' || field[i] == u'-')) {
      exponentNegative = field[i] == u'-';
      ++i;
    }
    // A digit beyond this point is left over and fails the end check below.
    for (; i < n && exponent < 500 && IsDigit(field[i]); ++i) {
      exponent = exponent * 10 + DigitValue(field[i]);
    }
    if (exponentNegative) exponent = -exponent;
  }

  while (i < n && field[i] == u' ') ++i;
  if (i != n) return std::nullopt;

  const std::optional<long double> magnitude = ToLongDouble(digits, digits.Scale + exponent);
  if (!magnitude) return std::nullopt;
  return negative ? -*magnitude : *magnitude;
}

double NarrowToDouble(long double value) {
  // DBL_MAX plus half an ulp: from here on, rounding to nearest gives infinity.
  constexpr long double kOverflowLimit = 0x1.fffffffffffff8p1023L;
  if (std::fabs(value) >= kOverflowLimit) throw std::overflow_error("Floating point overflow");
  return static_cast<double>(value);
}

}  // namespace vx
