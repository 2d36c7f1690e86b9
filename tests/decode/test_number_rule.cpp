/*
 * Checks ParseNumber, which turns a text into a long double or nothing, and NarrowToDouble, which
 * brings such a number down to double and throws when it is too large. Tables of texts go through
 * one exact comparison, and a sweep of random texts measures the parser against std::from_chars.
 * The narrowing cases start from text as well, so both functions run in sequence there, and a
 * separate test recomputes their long limit constants by arithmetic. The expected values need a
 * long double with a 64-bit significand.
 */
#include <gtest/gtest.h>

#include <QString>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "probe/decode/NumberRule.h"

namespace vx {
namespace {

// Nothing is copied, so the characters must outlive the returned view. The tables pass string
// literals, which last as long as the program. The cast is needed because QStringView counts in
// the signed qsizetype.
QStringView View(std::u16string_view text) {
  return QStringView(text.data(), static_cast<qsizetype>(text.size()));
}

// One text and what ParseNumber must make of it. The name ends up in the test's name, so it has to
// be unique within its instantiation and free of spaces and punctuation.
struct NumberCase {
  const char* name;
  std::u16string_view text;
  std::optional<long double> value;  // nullopt: no number
};

// GoogleTest finds this overload through the argument's namespace, so it must stay beside
// NumberCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << c.name;
}

class NumberRule : public ::testing::TestWithParam<NumberCase> {};

// The expected values are long double literals, which the compiler rounds correctly.
TEST_P(NumberRule, ReadsTheFieldInFullOrNotAtAll) {
  const NumberCase& c = GetParam();
  const std::optional<long double> got = ParseNumber(View(c.text));
  // Fatal on a mismatch, because the lines below dereference both optionals. Once the two agree,
  // an empty result means that the case expected none and there is nothing left to compare.
  ASSERT_EQ(got.has_value(), c.value.has_value());
  if (!got) return;
  // Compared without a tolerance, since the rounding cases turn on the last bit.
  // 18446744073709551617 is 2^64 + 1, halfway between the neighbours 2^64 and 2^64 + 2, and must
  // go to 2^64, whose significand is even. 2^64 + 3 lies between 2^64 + 2 and 2^64 + 4 and must go
  // up for the same reason.
  EXPECT_EQ(*got, *c.value);
  // -0.0 compares equal to 0.0, so only the sign bit shows whether "-." and "-0.0" kept their
  // minus.
  EXPECT_EQ(std::signbit(*got), std::signbit(*c.value));
}

constexpr std::optional<long double> kNone;

// The exponent cases pin a limit on the digits read, not on the value. 1e-4999 is accepted and
// becomes zero, yet 1e-5000 is no number although it is just as far below the range: after 500 a
// further digit is left over, and a leftover character rejects the whole text. After 499 one more
// digit still counts. A value too large for long double, such as 1.2e4932, gives nothing rather
// than infinity.
INSTANTIATE_TEST_SUITE_P(
    Examples, NumberRule,
    ::testing::Values(
        NumberCase{"Plain", u"23.45", 23.45L}, NumberCase{"Negative", u"-0.5", -0.5L},
        NumberCase{"PlusSign", u"+7", 7.0L}, NumberCase{"Exponent", u"1e2", 100.0L},
        NumberCase{"LoneSeparator", u".", 0.0L}, NumberCase{"EmptyExponent", u"7e", 7.0L},
        NumberCase{"EmptySignedExponent", u"7E+", 7.0L},
        NumberCase{"NegativeExponent", u"7E-1", 0.7L},
        NumberCase{"SeparatorThenExponent", u".e5", 0.0L},
        NumberCase{"NegativeLoneSeparator", u"-.", -0.0L},
        NumberCase{"NegativeZero", u"-0.0", -0.0L},
        NumberCase{"SurroundingSpaces", u"  12  ", 12.0L},
        NumberCase{"LeadingAndTrailingZeros", u"00012.500", 12.5L},
        NumberCase{"NoIntegerDigits", u".5", 0.5L}, NumberCase{"NoFractionDigits", u"5.", 5.0L},
        NumberCase{"ExponentLeadingZeros", u"1e0000000000002", 100.0L},
        NumberCase{"ExponentJustBelowLimit", u"1e499", 1e499L},
        NumberCase{"ExponentReadUpTo500", u"1e500", 1e500L},
        NumberCase{"ExponentLastDigitAt499", u"1e-4999", 0.0L},
        NumberCase{"LargestLongDouble", u"1.18973149535723176502e4932",
                   std::numeric_limits<long double>::max()},
        NumberCase{"NegativeComma", u"-0,5", kNone}, NumberCase{"Empty", u"", kNone},
        NumberCase{"OnlySpaces", u"   ", kNone}, NumberCase{"OnlySign", u"-", kNone},
        NumberCase{"OnlyExponent", u"e5", kNone}, NumberCase{"SignBeforeExponent", u"+e5", kNone},
        NumberCase{"UnderscoreBefore", u"_23.45", kNone},
        NumberCase{"UnderscoreAfter", u"23.45_", kNone},
        NumberCase{"DecimalComma", u"23,45", kNone},
        NumberCase{"ThousandsSeparator", u"1,000.5", kNone}, NumberCase{"Dashes", u"---", kNone},
        NumberCase{"TwoSigns", u"+-1", kNone}, NumberCase{"TwoExponentSigns", u"1e+-2", kNone},
        NumberCase{"FractionalExponent", u"1e2.5", kNone},
        NumberCase{"TwoSeparators", u"1.2.3", kNone}, NumberCase{"InnerSpace", u"1 2", kNone},
        NumberCase{"TabIsNoSpace", u"\t12", kNone},
        NumberCase{"LeftoverExponentDigit", u"1e5000", kNone},
        NumberCase{"LeftoverNegativeExponentDigit", u"1e-5000", kNone},
        NumberCase{"BeyondLongDouble", u"1.2e4932", kNone},
        NumberCase{"ManyDigitsBeyondLongDouble", u"99999999999999999999e4913", kNone},
        NumberCase{"NotANumber", u"NaN", kNone}, NumberCase{"Infinity", u"INF", kNone},
        NumberCase{"Hexadecimal", u"0x10", kNone}, NumberCase{"ArabicIndicDigit", u"\u0661", kNone},
        NumberCase{"FullwidthDigit", u"\uff11", kNone}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return info.param.name; });

// Decimal values that do not fit long double: the nearest one, ties to even.
INSTANTIATE_TEST_SUITE_P(
    Rounding, NumberRule,
    ::testing::Values(
        NumberCase{"OneTenth", u"0.1", 0.1L},
        NumberCase{"ManyDigits", u"3.14159265358979323846264338327950288419716939937510",
                   3.14159265358979323846264338327950288419716939937510L},
        NumberCase{"LongInteger", u"123456789012345678901234567890",
                   123456789012345678901234567890.0L},
        NumberCase{"TieToEvenDown", u"18446744073709551617", 18446744073709551616.0L},
        NumberCase{"TieToEvenUp", u"18446744073709551619", 18446744073709551620.0L},
        NumberCase{"JustAboveTieBeyond38Digits", u"18446744073709551617.000000000000000000001",
                   18446744073709551618.0L},
        NumberCase{"JustBelowTieBeyond38Digits", u"18446744073709551616.999999999999999999999",
                   18446744073709551616.0L},
        NumberCase{"LargeScale", u"6.0221407600000000000000000000001e4000",
                   6.0221407600000000000000000000001e4000L},
        NumberCase{"SmallScale", u"6.0221407600000000000000000000001e-4000",
                   6.0221407600000000000000000000001e-4000L},
        NumberCase{"HugeNormal", u"7.4e4931", 7.4e4931L},
        NumberCase{"TinyNormal", u"3.4e-4931", 3.4e-4931L},
        NumberCase{"SmallestDouble", u"4.9406564584124654e-324", 4.9406564584124654e-324L},
        NumberCase{"LargestDouble", u"1.7976931348623157e308", 1.7976931348623157e308L},
        NumberCase{"ProbeTemperature", u"-12.3", -12.3L},
        NumberCase{"ProbeHumidity", u"45.25", 45.25L}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return info.param.name; });

// Random decimal texts against the standard library's locale-free conversion, which rounds
// correctly: digit counts, point positions and exponents spread over the whole normal range.
TEST(NumberRuleAgainstFromChars, AgreesOnRandomDecimals) {
  // The fixed seed repeats the same texts on every run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937_64 rng(20240611);
  std::uniform_int_distribution<int> digitCount(1, 45);
  std::uniform_int_distribution<int> digit(0, 9);
  // Keeps every nonzero text within the normal range of long double. With 45 digits before the
  // point the value stays below 1e4925, and with 45 digits behind it the smallest is 1e-4925; the
  // range runs from about 3.4e-4932 to 1.2e4932.
  std::uniform_int_distribution<int> exponent(-4880, 4880);
  int mismatches = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    const int count = digitCount(rng);
    // 0 puts the point before the first digit. A value equal to count is never reached by the
    // loop, so that text has no point at all.
    const int point = std::uniform_int_distribution<int>(0, count)(rng);
    for (int i = 0; i < count; ++i) {
      if (i == point) text += '.';
      text += static_cast<char>('0' + digit(rng));
    }
    text += 'e';
    // Every third text uses the full exponent range. The others are divided down to -48 to 48, so
    // that moderate sizes are covered too.
    text += std::to_string(n % 3 == 0 ? exponent(rng) : exponent(rng) / 100);

    long double expected = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), expected);
    // from_chars leaves expected untouched when it fails, so an error here must end the test
    // before the 0 is taken for a result. It would also refuse a leading plus sign, which these
    // texts never have.
    ASSERT_EQ(res.ec, std::errc()) << text;
    const std::optional<long double> got = ParseNumber(QString::fromLatin1(text));
    ASSERT_TRUE(got.has_value()) << text;
    if (*got != expected) {
      ADD_FAILURE() << text;
      // ADD_FAILURE lets the loop go on, so several bad texts are listed; the sixth one ends the
      // test and keeps the output short.
      if (++mismatches > 5) return;
    }
  }
}

struct NarrowCase {
  const char* name;
  std::u16string_view text;
  std::optional<double> value;  // nullopt: narrowing overflows
};

void PrintTo(const NarrowCase& c, std::ostream* os) {
  *os << c.name;
}

class Narrowing : public ::testing::TestWithParam<NarrowCase> {};

// DBL_MAX plus half an ulp, 2^1024 - 2^970, written out in full: the exact tie at the overflow
// limit, negated; kOverflowTie is the same without its sign.
constexpr std::u16string_view kNegativeOverflowTie =
    u"-17976931348623158079372897140530341507993413271003782693617377898044496829276475"
    u"09466490179775872070963302864166928879109465555478519404026306574886715058206819"
    u"08902000708383676273854845817711531764475730270069855571366959622842914819860834"
    u"936475292719074168444365510704342711559699508093042880177904174497792";
// A view into the same literal, one character further on, so the two texts cannot drift apart.
constexpr std::u16string_view kOverflowTie = kNegativeOverflowTie.substr(1);
// One long double step (2^960) below it.
constexpr std::u16string_view kStepBelowOverflowTie =
    u"17976931348623158078398365739390341599958075032216263862529755212284996076589684"
    u"44894360692868207809938646713508108776517212506316205317344471983188063027266353"
    u"30914704395730256742577145861238501893686074780016207218567366143624535946175237"
    u"011080417773327804828896545091514972756595230545961051587912260386816";

TEST_P(Narrowing, OverflowsOnlyBeyondDouble) {
  const NarrowCase& c = GetParam();
  const std::optional<long double> number = ParseNumber(View(c.text));
  // Even 1e400 must be parsed here, as it fits long double; refusing it is the job of the
  // narrowing below.
  ASSERT_TRUE(number.has_value());
  if (c.value) {
    const double got = NarrowToDouble(*number);
    EXPECT_EQ(got, *c.value);
    // Tells -0.0 from 0.0: -1e-400 underflows to zero but has to keep its sign.
    EXPECT_EQ(std::signbit(got), std::signbit(*c.value));
  } else {
    EXPECT_THROW(NarrowToDouble(*number), std::overflow_error);
  }
}

TEST(NarrowingFixture, TheTieTextsAreTheMidpointAndTheStepBelowIt) {
  constexpr double kMax = std::numeric_limits<double>::max();
  // DBL_MAX and the double below it are 2^971 apart, so half of that is 2^970. The subtraction is
  // exact, as both are converted to long double.
  const long double halfUlp = (static_cast<long double>(kMax) - std::nextafter(kMax, 0.0)) / 2;
  // Added in long double, where 2^1024 - 2^970 is exact. In double the sum would already round to
  // infinity.
  const long double tie = static_cast<long double>(kMax) + halfUlp;
  EXPECT_EQ(ParseNumber(View(kOverflowTie)), std::optional<long double>(tie));
  EXPECT_EQ(ParseNumber(View(kNegativeOverflowTie)), std::optional<long double>(-tie));
  // The tie lies just under 2^1024, where a 64-bit significand has steps of 2^960, so nextafter
  // towards zero gives the text's value.
  EXPECT_EQ(ParseNumber(View(kStepBelowOverflowTie)),
            std::optional<long double>(std::nextafter(tie, 0.0L)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Narrowing,
    ::testing::Values(
        NarrowCase{"Ordinary", u"45.25", 45.25}, NarrowCase{"Overflow", u"1e400", std::nullopt},
        NarrowCase{"NegativeOverflow", u"-1e400", std::nullopt},
        NarrowCase{"LargestDouble", u"1.7976931348623157e308", 1.7976931348623157e308},
        // DBL_MAX plus half an ulp is 1.79769313486231580793728971405303e308.
        NarrowCase{"JustBelowHalfUlpAboveMax", u"1.797693134862315807e308", 1.7976931348623157e308},
        NarrowCase{"JustAboveHalfUlpAboveMax", u"1.797693134862315808e308", std::nullopt},
        // Exactly DBL_MAX plus half an ulp (2^1024 - 2^970), held exactly in long double: the
        // tie rounds to even, away from DBL_MAX's odd last bit, so it overflows.
        NarrowCase{"TieAtTheOverflowLimit", kOverflowTie, std::nullopt},
        NarrowCase{"NegativeTieAtTheOverflowLimit", kNegativeOverflowTie, std::nullopt},
        NarrowCase{"StepBelowTheTie", kStepBelowOverflowTie, 1.7976931348623157e308},
        NarrowCase{"UnderflowIsZero", u"1e-400", 0.0},
        NarrowCase{"NegativeUnderflowIsMinusZero", u"-1e-400", -0.0},
        NarrowCase{"Subnormal", u"4.9406564584124654e-324", 4.9406564584124654e-324}),
    [](const ::testing::TestParamInfo<NarrowCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vx
