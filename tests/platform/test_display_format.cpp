/*
 * Checks FormatFloat1, which writes a double with one decimal and the separator it is given. Ties
 * are rounded away from zero, and a result of zero carries no minus sign.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/format/DisplayFormat.h"

namespace vx {
namespace {

struct FormatCase {
  double value;
  const char* expected;
};

class DisplayFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DisplayFormat, RoundsFromEighteenDigitsHalfAwayFromZero) {
  EXPECT_EQ(FormatFloat1(GetParam().value, u'.'), QString::fromLatin1(GetParam().expected));
}

// What counts is the stored double, not the decimal as typed. 45.25 is exact, a true tie, and
// gives 45.3; 45.15 is stored slightly below the tie and gives 45.1, as 9.95 gives 9.9. 0.05 is
// stored slightly above and gives 0.1. 99.96 carries into a new digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayFormat,
    ::testing::Values(FormatCase{45.25, "45.3"}, FormatCase{45.15, "45.1"}, FormatCase{0.25, "0.3"},
                      FormatCase{-0.25, "-0.3"}, FormatCase{-0.04, "0.0"}, FormatCase{-0.0, "0.0"},
                      FormatCase{0.0, "0.0"}, FormatCase{-12.3, "-12.3"},
                      FormatCase{100.0, "100.0"}, FormatCase{-99.0, "-99.0"},
                      FormatCase{0.05, "0.1"}, FormatCase{0.049999999999999996, "0.0"},
                      FormatCase{9.95, "9.9"}, FormatCase{99.96, "100.0"}, FormatCase{0.004, "0.0"},
                      FormatCase{1e20, "100000000000000000000.0"},
                      FormatCase{123456789.25, "123456789.3"},
                      FormatCase{std::numeric_limits<double>::min(), "0.0"}));

TEST(DisplayFormatSeparator, UsesTheGivenDecimalSeparator) {
  EXPECT_EQ(FormatFloat1(45.25, u','), QStringLiteral("45,3"));
  EXPECT_EQ(FormatFloat1(-0.01, u','), QStringLiteral("0,0"));
}

}  // namespace
}  // namespace vx
