#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "preservation/PreservationIndex.h"

namespace vx::preservation {
namespace {

// The reference points Padfield (2004) gives for his form.
TEST(PreservationIndex, MeetsThePublishedReferencePoints) {
  struct TCase {
    double Celsius, Rh, Years;
  };
  for (const TCase c : {TCase{20, 50, 41.8}, TCase{20, 45, 46.4}}) {
    const auto pi = PreservationIndexYears(c.Celsius, c.Rh);
    ASSERT_TRUE(pi.has_value()) << c.Celsius << " °C " << c.Rh << " %";
    EXPECT_NEAR(*pi, c.Years, 0.05) << c.Celsius << " °C " << c.Rh << " %";
  }
  // Colder and drier lives longer.
  EXPECT_GT(*PreservationIndexYears(10, 50), *PreservationIndexYears(20, 50));
}

TEST(PreservationIndex, IsAbsentWhereTheFormHasNoMeaning) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct TCase {
    double Celsius, Rh;
  };
  for (const TCase c : {TCase{20, 0}, TCase{20, -1}, TCase{20, 100.5}, TCase{-41, 50},
                        TCase{81, 50}, TCase{nan, 50}, TCase{20, nan}}) {
    EXPECT_FALSE(PreservationIndexYears(c.Celsius, c.Rh).has_value())
        << c.Celsius << " °C " << c.Rh << " %";
  }
}

TEST(PreservationIndex, RatesAsTheInstituteDoes) {
  struct TCase {
    double Years;
    TPiRating Rating;
  };
  for (const TCase c :
       {TCase{10, TPiRating::Risk}, TCase{44.99, TPiRating::Risk}, TCase{45, TPiRating::Ok},
        TCase{74.99, TPiRating::Ok}, TCase{75, TPiRating::Good}, TCase{500, TPiRating::Good}}) {
    EXPECT_EQ(RatingOf(c.Years), c.Rating) << c.Years;
  }
}

// The time-weighted index is the harmonic mean of the polls' indexes, not their mean: a day
// warm and a day cool age the paper by their rates, and the warm day's rate weighs more.
TEST(Twpi, IsTheHarmonicMeanOfThePollsAndLeavesOutWhatHasNoValue) {
  TTwpi twpi;
  twpi.Add(20, 50);
  twpi.Add(20, 45);
  twpi.Add(std::nullopt, 45);
  twpi.Add(20, std::nullopt);
  twpi.Add(20, 0);
  ASSERT_TRUE(twpi.Years().has_value());
  const double a = *PreservationIndexYears(20, 50);
  const double b = *PreservationIndexYears(20, 45);
  EXPECT_NEAR(*twpi.Years(), 2 / (1 / a + 1 / b), 1e-9);
  EXPECT_NEAR(*twpi.Years(), 43.96, 0.005);
  EXPECT_EQ(twpi.Counted(), 2U);
  EXPECT_EQ(twpi.LeftOut(), 3U);
  EXPECT_FALSE(TTwpi().Years().has_value());
}

// A month of polls at one climate: the harmonic mean of equal values is that value to the last
// digits, and two halves merged agree with the whole.
TEST(Twpi, AYearOfPollsLosesNoDigitsAndMergesAsOne) {
  TTwpi whole;
  TTwpi first;
  TTwpi second;
  constexpr int kPolls = 2 * 86'400 * 31;
  for (int i = 0; i < kPolls; ++i) {
    const double rh = i % 2 == 0 ? 50.0 : 50.0 + 1e-7;
    whole.Add(20, rh);
    (i < kPolls / 3 ? first : second).Add(20, rh);
  }
  first.Merge(second);
  const double expected =
      2 / (1 / *PreservationIndexYears(20, 50) + 1 / *PreservationIndexYears(20, 50 + 1e-7));
  EXPECT_NEAR(*whole.Years(), expected, expected * 1e-13);
  EXPECT_NEAR(*first.Years(), *whole.Years(), expected * 1e-13);
  EXPECT_EQ(first.Counted(), static_cast<uint64_t>(kPolls));
}

}  // namespace
}  // namespace vx::preservation
