/*
 * Checks the two alarm outputs that turn events into something readable. Events built by Event()
 * go straight into a TAlarmJournal, whose callback collects severity and text, or into a
 * TAlarmFiringTable, whose Snapshot() is compared after every Take. No alarm machine or clock
 * takes part: the instants are constants, so the expected lines can be written out in full. The
 * last test calls Take and Snapshot from two threads at once.
 */
#include <gtest/gtest.h>

#include <thread>

#include "alarms/AlarmFiringTable.h"
#include "alarms/AlarmJournal.h"

namespace vx {
namespace {

// 2026-12-15T03:12:00+01:00 and 21 minutes later.
const TAlarmInstant kSince{1'797'300'720'000, 3600};
const TAlarmInstant kAt{1'797'300'720'000 + 21 * 60'000, 3600};

// All events share kSince and kAt, so a printed 03:12 must come from the start of the alarm and
// 03:33, 21 minutes later, from the event itself.
TAlarmEvent Event(TAlarmState state, const char* name, TAlarmQuantity quantity, double value,
                  double limit) {
  return TAlarmEvent{state, QString::fromUtf8(name), quantity, value, limit, kSince, kAt};
}

TEST(AlarmJournal, OneWarningLinePerEventWithValueUnitAndTime) {
  struct Case {
    TAlarmEvent event;
    const char* line;
  };
  // Firing and reminder lines give the start, resolved lines the event's own time, and unwatched
  // lines both.
  const Case cases[] = {
      {Event(TAlarmState::Firing, "rh>60", TAlarmQuantity::Humidity, 65.5, 60),
       "rh>60 firing: 65.5 %RH since 2026-12-15T03:12:00+01:00"},
      {Event(TAlarmState::Resolved, "rh>60", TAlarmQuantity::Humidity, 45.25, 60),
       "rh>60 resolved: 45.25 %RH at 2026-12-15T03:33:00+01:00"},
      {Event(TAlarmState::Reminder, "t<2", TAlarmQuantity::Temperature, -0.1, 2),
       "t<2 reminder: -0.1 °C since 2026-12-15T03:12:00+01:00"},
      {Event(TAlarmState::Firing, "dp>10", TAlarmQuantity::DewPoint, 10.125, 10),
       "dp>10 firing: 10.125 °C since 2026-12-15T03:12:00+01:00"},
      {Event(TAlarmState::Firing, "silent>5s", TAlarmQuantity::Silence, 5.5, 5),
       "silent>5s firing: 5.5 s without a reply since 2026-12-15T03:12:00+01:00"},
      {Event(TAlarmState::Unwatched, "rh>60", TAlarmQuantity::Humidity, 65.5, 60),
       "rh>60 unwatched: the measurement stopped at 2026-12-15T03:33:00+01:00 while it was firing "
       "since 2026-12-15T03:12:00+01:00 (last 65.5 %RH)"},
  };
  for (const Case& c : cases) {
    // A new list and journal for each case, so that a size of 1 proves one line per event.
    std::vector<std::pair<TSeverity, QString>> said;
    TAlarmJournal journal(
        [&](TSeverity severity, const QString& text) { said.emplace_back(severity, text); });
    journal.Take(c.event);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].first, TSeverity::Warning);
    EXPECT_EQ(said[0].second.toStdString(), c.line);
  }
}

TEST(AlarmJournal, InstantsCarryTheirOffset) {
  EXPECT_EQ(FormatIsoInstant({1'797'300'720'000, 0}).toStdString(), "2026-12-15T02:12:00+00:00");
  // -9000 s is -02:30, which takes 02:12 UTC back to 23:42 on the day before. The 999 ms are
  // dropped, not rounded up to the next second.
  EXPECT_EQ(FormatIsoInstant({1'797'300'720'999, -9000}).toStdString(),
            "2026-12-14T23:42:00-02:30");
  EXPECT_EQ(FormatIsoInstant({1'797'300'720'000, 19800}).toStdString(),
            "2026-12-15T07:42:00+05:30");
}

TEST(AlarmFiringTable, EveryRuleFromTheStartThenAsTheEventsSay) {
  const TResult<std::vector<TAlarmRule>> rules =
      ParseAlarmRules({QStringLiteral("rh>60"), QStringLiteral("silent>5s")});
  ASSERT_TRUE(rules.Ok());
  TAlarmFiringTable table(*rules);
  auto firing = [&] {
    std::vector<std::pair<QString, bool>> rows;
    for (const TAlarmFiring& row : table.Snapshot()) rows.emplace_back(row.Name, row.Firing);
    return rows;
  };
  using Rows = std::vector<std::pair<QString, bool>>;
  // The rows exist before the first event, in the order of the rules.
  EXPECT_EQ(firing(), (Rows{{"rh>60", false}, {"silent>5s", false}}));
  // The steps build on one another in a single table. The second Firing is there so that Unwatched
  // has a set row to clear.
  const std::pair<TAlarmState, Rows> steps[] = {
      {TAlarmState::Firing, {{"rh>60", false}, {"silent>5s", true}}},
      {TAlarmState::Reminder, {{"rh>60", false}, {"silent>5s", true}}},
      {TAlarmState::Resolved, {{"rh>60", false}, {"silent>5s", false}}},
      {TAlarmState::Firing, {{"rh>60", false}, {"silent>5s", true}}},
      {TAlarmState::Unwatched, {{"rh>60", false}, {"silent>5s", false}}},
  };
  for (const auto& [state, rows] : steps) {
    table.Take(Event(state, "silent>5s", TAlarmQuantity::Silence, 6, 5));
    EXPECT_EQ(firing(), rows) << StateWord(state).toStdString();
  }
}

TEST(AlarmFiringTable, ReadWhileWritten) {
  const TResult<std::vector<TAlarmRule>> rules = ParseAlarmRules({QStringLiteral("rh>60")});
  ASSERT_TRUE(rules.Ok());
  TAlarmFiringTable table(*rules);
  std::thread reader([&] {
    for (int i = 0; i < 20'000; ++i) {
      const std::vector<TAlarmFiring> rows = table.Snapshot();
      // A failed ASSERT leaves only this lambda, so the reader ends early and the join below still
      // returns.
      ASSERT_EQ(rows.size(), 1u);
      ASSERT_EQ(rows[0].Name, QStringLiteral("rh>60"));
    }
  });
  // The last i is 19'999, which is odd, so the final event is Resolved whatever the reader saw in
  // between.
  for (int i = 0; i < 20'000; ++i) {
    table.Take(Event(i % 2 ? TAlarmState::Resolved : TAlarmState::Firing, "rh>60",
                     TAlarmQuantity::Humidity, 65, 60));
  }
  // The reader uses the table by reference, and destroying a thread that was not joined would end
  // the program.
  reader.join();
  EXPECT_FALSE(table.Snapshot()[0].Firing);  // the last event resolved it
}

}  // namespace
}  // namespace vx
