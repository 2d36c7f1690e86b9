#include "probe/decode/NumberRule.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vx {

namespace {

// The digits of a field in the form std::from_chars reads, "[-]digits[.digits]e±N": the
// scanner below decides what is a number, the library only converts. Nothing but ASCII digits,
// one "." and the exponent reaches it, so it never sees its own extras (inf, nan, hex).
struct TDecimalText {
  std::string Text;
  bool Negative = false;
  bool IntegerDigits = false;
  bool FractionDigits = false;
  // Decimal exponent of the first nonzero digit, before the exponent part; unset while every
  // digit so far is 0.
  std::optional<std::int64_t> Lead;
  std::int64_t FractionZeros = 0;

  void Add(int digit, bool fraction) {
    if (fraction && !FractionDigits) {
      if (!IntegerDigits) Text += '0';
      Text += '.';
    }
    (fraction ? FractionDigits : IntegerDigits) = true;
    Text += static_cast<char>('0' + digit);
    if (fraction) {
      if (!Lead && digit != 0) Lead = -(FractionZeros + 1);
      if (!Lead) ++FractionZeros;
    } else if (Lead) {
      ++*Lead;
    } else if (digit != 0) {
      Lead = 0;
    }
  }
};

bool IsDigit(QChar c) {
  return c >= u'0' && c <= u'9';
}

int DigitValue(QChar c) {
  return c.unicode() - u'0';
}

std::optional<long double> ToLongDouble(TDecimalText& digits, std::int64_t exponent) {
  const long double zero = digits.Negative ? -0.0L : 0.0L;
  if (!digits.Lead) return zero;

  std::string& text = digits.Text;
  text += 'e';
  char buffer[24];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, exponent);
  text.append(buffer, written.ptr);

  long double value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (stop != end) return std::nullopt;  // not reached: the text is one whole number
  if (error == std::errc::result_out_of_range) {
    // The value is left untouched: beyond long double is no number; an inexact subnormal or an
    // underflow reads as 0, which is what any such value narrows to.
    if (*digits.Lead + exponent >= 0) return std::nullopt;
    return zero;
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<long double> ParseNumber(QStringView field) {
  const qsizetype n = field.size();
  qsizetype i = 0;
  while (i < n && field[i] == u' ') ++i;

  TDecimalText digits;
  if (i < n && (field[i] == u'+' || field[i] == u'-')) {
    digits.Negative = field[i] == u'-';
    if (digits.Negative) digits.Text += '-';
    ++i;
  }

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

  return ToLongDouble(digits, exponent);
}

double NarrowToDouble(long double value) {
  // DBL_MAX plus half an ulp: from here on, rounding to nearest gives infinity.
  constexpr long double kOverflowLimit = 0x1.fffffffffffff8p1023L;
  if (std::fabs(value) >= kOverflowLimit) throw std::overflow_error("Floating point overflow");
  return static_cast<double>(value);
}

}  // namespace vx
