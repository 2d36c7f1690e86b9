#include <gtest/gtest.h>

#include "preservation/MouldIndex.h"

namespace vx::preservation {
namespace {

constexpr int64_t kHourMs = 3'600'000;

TEST(MouldIndex, CriticalHumidityFollowsTheCurveAndTheClassesFloor) {
  const TMouldClass& sensitive = MouldClassOf(TMouldSensitivity::Sensitive);
  const TMouldClass& resistant = MouldClassOf(TMouldSensitivity::Resistant);
  // 5 °C: -0.00267·125 + 0.160·25 - 3.13·5 + 100 = 88.01625 %.
  EXPECT_NEAR(CriticalHumidity(sensitive, 5), 88.01625, 1e-6);
  // 20 °C: the curve has come down to 80.04 %; above 20 °C the class's floor.
  EXPECT_NEAR(CriticalHumidity(sensitive, 20), 80.04, 1e-6);
  EXPECT_DOUBLE_EQ(CriticalHumidity(sensitive, 25), 80);
  EXPECT_DOUBLE_EQ(CriticalHumidity(resistant, 20), 85);
  EXPECT_DOUBLE_EQ(CriticalHumidity(resistant, 30), 85);
}

// Two hours at 25 °C / 97 %, very sensitive class, worked by hand:
//   weeks to index 1 = exp(-0.68 ln 25 - 13.9 ln 97 + 66.02) = 1.274663
//   RHcrit = 80; share = (80 - 97) / (80 - 100) = 0.85; Mmax = 1 + 7·0.85 - 2·0.85² = 5.505
//   hour 1: k2 = 1 - exp(2.3·(0 - 5.505)) = 0.9999968; dM = k2 / (7 · 1.274663) / 24 = 0.0046698
//   hour 2: k2 = 1 - exp(2.3·(0.0046698 - 5.505)) = 0.9999968; M = 0.0093395
TEST(MouldIndex, GrowsAsWorkedByHand) {
  TMouldIndex index(TMouldSensitivity::VerySensitive);
  EXPECT_TRUE(index.StepHour(25, 97));
  EXPECT_NEAR(index.Index(), 0.00466975, 1e-8);
  EXPECT_TRUE(index.StepHour(25, 97));
  EXPECT_NEAR(index.Index(), 0.00933951, 1e-8);
  EXPECT_EQ(index.GrowthHours(), 2U);
}

// Dry hours after growth: -0.032 an hour for six hours, nothing to the 24th, -0.016 after,
// times the class's factor (sensitive: 0.5); never below 0.
TEST(MouldIndex, DeclinesInThreeStagesAfterADrySpellBegins) {
  TMouldIndex index(TMouldSensitivity::Sensitive);
  int hours = 0;
  while (index.Index() < 1 && hours < 100'000) {
    index.StepHour(25, 100);
    ++hours;
  }
  ASSERT_GE(index.Index(), 1) << "no growth in " << hours << " hours at 25 °C / 100 %";
  const double start = index.Index();
  for (int h = 1; h <= 6; ++h) index.StepHour(25, 50);
  EXPECT_NEAR(index.Index(), start - 6 * 0.032 * 0.5, 1e-12);
  for (int h = 7; h <= 24; ++h) index.StepHour(25, 50);
  EXPECT_NEAR(index.Index(), start - 6 * 0.032 * 0.5, 1e-12);
  for (int h = 25; h <= 34; ++h) index.StepHour(25, 50);
  EXPECT_NEAR(index.Index(), start - 6 * 0.032 * 0.5 - 10 * 0.016 * 0.5, 1e-12);
  for (int h = 0; h < 10'000; ++h) index.StepHour(25, 50);
  EXPECT_DOUBLE_EQ(index.Index(), 0);
  EXPECT_GE(index.Maximum(), start);
  EXPECT_GT(index.HoursAtOrAbove1(), 0U);
}

// Below the critical humidity, at frost or in heat, nothing grows however long it lasts.
TEST(MouldIndex, StaysAtZeroOutsideGrowthConditions) {
  struct TCase {
    double Celsius, Rh;
  };
  for (const TCase c : {TCase{20, 79.9}, TCase{5, 88.0}, TCase{0, 100}, TCase{-5, 100},
                        TCase{50, 100}, TCase{30, 79.99}}) {
    TMouldIndex index(TMouldSensitivity::VerySensitive);
    for (int h = 0; h < 10'000; ++h) index.StepHour(c.Celsius, c.Rh);
    EXPECT_DOUBLE_EQ(index.Maximum(), 0) << c.Celsius << " °C " << c.Rh << " %";
    EXPECT_EQ(index.GrowthHours(), 0U) << c.Celsius << " °C " << c.Rh << " %";
  }
}

TEST(MouldIndex, NeverPassesWhatTheClimateAllows) {
  TMouldIndex index(TMouldSensitivity::VerySensitive);
  for (int h = 0; h < 24 * 365 * 5; ++h) index.StepHour(25, 90);
  // share = 0.5, Mmax = 1 + 3.5 - 0.5 = 4.
  EXPECT_LE(index.Maximum(), 4.0);
  EXPECT_GT(index.Maximum(), 3.9);
}

// The polls of an hour are averaged into one step; an hour without a poll is a gap, held and
// counted, and it ends a stretch of growth conditions.
TEST(MouldHours, AveragesEachHourAndHoldsTheIndexOverAGap) {
  TMouldHours hours(TMouldSensitivity::VerySensitive);
  const int64_t t0 = 1'700'000'000'000 / kHourMs * kHourMs;
  // Hour 0: 96 % and 98 % average to 97 %.
  hours.Add(t0 + 1'000, 25, 96);
  hours.Add(t0 + 2'000, std::nullopt, 10);  // no temperature: not in the mean
  hours.Add(t0 + kHourMs - 1, 25, 98);
  // Hour 1 at 97 %, then hours 2 and 3 without a poll, then hour 4 at 97 %.
  hours.Add(t0 + kHourMs, 25, 97);
  hours.Add(t0 + 4 * kHourMs + 5, 25, 97);
  hours.Finish();

  TMouldIndex byHand(TMouldSensitivity::VerySensitive);
  byHand.StepHour(25, 97);
  byHand.StepHour(25, 97);
  byHand.StepHour(25, 97);
  EXPECT_NEAR(hours.Index().Index(), byHand.Index(), 1e-12);
  EXPECT_EQ(hours.Index().Hours(), 3U);
  EXPECT_EQ(hours.Index().GapHours(), 2U);
  ASSERT_EQ(hours.GrowthStretches().size(), 2U);
  EXPECT_EQ(hours.GrowthStretches()[0].StartMs, t0);
  EXPECT_EQ(hours.GrowthStretches()[0].Hours, 2U);
  EXPECT_EQ(hours.GrowthStretches()[1].StartMs, t0 + 4 * kHourMs);
  ASSERT_EQ(hours.Hours().size(), 3U);
  EXPECT_EQ(hours.Hours()[2].StartMs, t0 + 4 * kHourMs);
}

}  // namespace
}  // namespace vx::preservation
