/*
 * Plays timed scripts of polls, ticks, starts and stops against a TAlarmMachine and checks the
 * events that come out. Play parses the rules, builds a machine on a clock that reads a local
 * variable, and sets that variable before each step, so no test waits in real time. A TRecorder
 * added as output turns each event into one line of text. The scenario table compares whole lists
 * of lines, so an extra, missing or misplaced event fails its case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alarms/AlarmMachine.h"

namespace vx {
namespace {

// 2026-12-15T03:12:00+01:00: the instant every scenario starts from.
constexpr std::int64_t kBaseMs = 1'797'300'720'000;

// Scoped, so that the enumerator NoValue does not clash with the NoValue that marks an absent
// reading in Step.
enum class TStep { Poll, NoValue, Silent, Tick, Start, Stop };

struct Step {
  double at;  // seconds after the base
  TStep kind;
  double rh = NoValue, t = NoValue, dp = NoValue;
};

Step Poll(double at, double rh, double t = NoValue, double dp = NoValue) {
  return Step{at, TStep::Poll, rh, t, dp};
}
Step NoValuePoll(double at) {  // a reply without a value
  return Step{at, TStep::NoValue};
}
Step SilentPoll(double at) {  // no reply (the probe unplugged)
  return Step{at, TStep::Silent};
}
Step Tick(double at) {
  return Step{at, TStep::Tick};
}
Step Start(double at) {
  return Step{at, TStep::Start};
}
Step Stop(double at) {
  return Step{at, TStep::Stop};
}

// Divides by 1000.0 to keep half seconds: 91500 ms after the base gives 91.5.
double SecondsOf(const TAlarmInstant& instant) {
  return static_cast<double>(instant.UtcMs - kBaseMs) / 1000.0;
}

// "12 rh>60 firing 65.5 since 10": when, which rule, what, the value, since when.
class TRecorder final : public IAlarmOutput {
 public:
  // The name comes without the rule's options, so a rule given as "rh>60,for=0" is recorded as
  // "rh>60".
  void Take(const TAlarmEvent& event) override {
    Events.push_back((FormatAlarmNumber(SecondsOf(event.At)) + QLatin1Char(' ') + event.Name +
                      QLatin1Char(' ') + StateWord(event.State) + QLatin1Char(' ') +
                      FormatAlarmNumber(event.Value) + QStringLiteral(" since ") +
                      FormatAlarmNumber(SecondsOf(event.Since)))
                         .toStdString());
  }
  std::vector<std::string> Events;
};

// Each call builds its own machine and recorder, so nothing carries over from one scenario to the
// next. When firingAtEnd is given, it receives the names still firing after the last step; if the
// rules do not parse, it is left as it was.
std::vector<std::string> Play(const QStringList& ruleTexts, const std::vector<Step>& steps,
                              QStringList* firingAtEnd = nullptr) {
  TResult<std::vector<TAlarmRule>> rules = ParseAlarmRules(ruleTexts);
  EXPECT_TRUE(rules.Ok()) << (rules.Ok() ? "" : rules.Error().toStdString());
  // EXPECT_TRUE only records the failure and goes on, so this return keeps Value() from being
  // taken from a failed result.
  if (!rules) return {};
  TAlarmInstant now{kBaseMs, 3600};
  // The clock captures now by reference: changing now below is what moves the machine's time.
  TAlarmMachine machine(std::move(rules).Value(), [&now] { return now; });
  TRecorder recorder;
  machine.AddOutput(recorder);
  for (const Step& step : steps) {
    // The clock must be set before the machine is called, because events are stamped with it.
    // Times count from the base, not from the previous step.
    now.UtcMs = kBaseMs + static_cast<std::int64_t>(step.at * 1000);
    TPollAnswered poll;
    poll.HasSlot = true;
    poll.Reply = QStringLiteral("{ reply }");
    switch (step.kind) {
      case TStep::Poll:
        // TRecData takes the temperature first and the humidity second, the reverse of Poll's
        // arguments.
        poll.Slot = TRecData{step.t, step.rh, step.dp, 0};
        machine.PollAnswered(poll);
        break;
      case TStep::NoValue:
        // The reply has text but the slot is left as constructed, which makes this an answer
        // without a reading.
        machine.PollAnswered(poll);
        break;
      case TStep::Silent:
        poll.Reply.clear();
        // The 65 is bait: it lies above the rh>60 limit of the scenarios, so reading it would show
        // up as a false firing or a pending delay that was not broken.
        poll.Slot = TRecData{21, 65, 10, 0};  // an unanswered poll's slot is never read
        machine.PollAnswered(poll);
        break;
      case TStep::Tick:
        machine.Tick();
        break;
      case TStep::Start:
        machine.Start();
        break;
      case TStep::Stop:
        machine.Stop();
        break;
    }
  }
  if (firingAtEnd) *firingAtEnd = machine.FiringNames();
  return recorder.Events;
}

using Events = std::vector<std::string>;

// The delay case shows how pending time is counted. With for=10s, the 59 at second 8 ends the
// first run, the 61 at 10 starts a new one, the empty polls at 12 and 14 leave it alone, and the
// poll at 20 completes the ten seconds: "20 rh>60 firing 62.5 since 10".
TEST(AlarmMachine, ScenariosGiveTheirEventsAtTheirTimes) {
  struct Case {
    const char* what;
    QStringList rules;
    std::vector<Step> steps;
    // Events of one instant stand in the order of the rules, as at second 4 where t<2 comes before
    // dp>10. An empty list demands that nothing is emitted.
    Events expected;
  };
  // Limits and silences treat equality differently: 60 does not fire rh>60, but exactly 5 s
  // without a reply fires silent>5s. Reminders are due at multiples of repeat after the firing:
  // with 10m, the tick at 2500 gives one reminder for the missed 1800 and 2400, and the next comes
  // at 3000, not at 3100.
  const Case cases[] = {
      {"a value hovering at the limit fires once with clear",
       {"rh>60,for=0,clear=55"},
       {Poll(0, 59), Poll(1, 61), Poll(2, 59.5), Poll(3, 60.5), Poll(4, 55.5), Poll(5, 61),
        Poll(6, 55), Poll(7, 60.25)},
       {"1 rh>60 firing 61 since 1", "6 rh>60 resolved 55 since 1",
        "7 rh>60 firing 60.25 since 7"}},
      {"without clear the same values fire and resolve many times",
       {"rh>60,for=0"},
       {Poll(0, 59), Poll(1, 61), Poll(2, 59.5), Poll(3, 60.5), Poll(4, 60), Poll(5, 61)},
       {"1 rh>60 firing 61 since 1", "2 rh>60 resolved 59.5 since 1", "3 rh>60 firing 60.5 since 3",
        "4 rh>60 resolved 60 since 3", "5 rh>60 firing 61 since 5"}},
      {"the delay is broken by one good poll, not by polls without a value",
       {"rh>60,for=10s"},
       {Poll(0, 61), Poll(2, 62), Poll(4, 63), Poll(6, 64), Poll(8, 59), Poll(10, 61),
        NoValuePoll(12), SilentPoll(14), Poll(16, 61), Tick(19), Poll(19.5, 62), Poll(20, 62.5)},
       {"20 rh>60 firing 62.5 since 10"}},
      {"polls without a value neither fire nor resolve",
       {"rh>60,for=0"},
       {NoValuePoll(0), SilentPoll(1), Poll(2, 70), NoValuePoll(3), SilentPoll(4), Poll(5, 50)},
       {"2 rh>60 firing 70 since 2", "5 rh>60 resolved 50 since 2"}},
      {"reminders at their times while it keeps firing, one for a gap",
       {"rh>60,for=0,repeat=10m"},
       {Poll(0, 65), Tick(599.5), Poll(600, 66), Tick(600.5), Tick(1199), Tick(1200), Tick(2500),
        Tick(2999), Poll(3000, 67), Poll(3100, 50), Tick(3600), Tick(4200)},
       {"0 rh>60 firing 65 since 0", "600 rh>60 reminder 66 since 0",
        "1200 rh>60 reminder 66 since 0", "2500 rh>60 reminder 66 since 0",
        "3000 rh>60 reminder 67 since 0", "3100 rh>60 resolved 50 since 0"}},
      {"a silence over an unplug and a replug",
       {"silent>5s"},
       {Start(0), Poll(0.5, 45), Poll(1.5, 45), Poll(2.5, 45), SilentPoll(3.5), Tick(4),
        SilentPoll(4.5), Tick(7), SilentPoll(7.5), Tick(8), SilentPoll(8.5), Tick(12),
        SilentPoll(12.5), Poll(13.5, 45), Tick(14), Poll(14.5, 45), Tick(19)},
       {"7.5 silent>5s firing 5 since 2.5", "13.5 silent>5s resolved 11 since 2.5"}},
      {"a silence counts from the start when no reply ever came",
       {"silent>30s,repeat=1m"},
       {Start(0), Tick(29.5), Tick(30), Tick(89.5), Tick(90), Poll(100, NoValue)},
       {"30 silent>30s firing 30 since 0", "90 silent>30s reminder 90 since 0",
        "100 silent>30s resolved 100 since 0"}},
      {"several rules at once, each on its own",
       {"rh>60,for=0", "t<2,for=0,clear=4", "dp>10,for=2s", "silent>5s"},
       {Start(0), Poll(1, 61, 3, 11), Poll(2, 61, 1.5, 11), Poll(3, 55, 3, 11), Poll(4, 55, 4, 9),
        Tick(8), Tick(9), Poll(10, 55, 4, 9)},
       {"1 rh>60 firing 61 since 1", "2 t<2 firing 1.5 since 2", "3 rh>60 resolved 55 since 1",
        "3 dp>10 firing 11 since 1", "4 t<2 resolved 4 since 2", "4 dp>10 resolved 9 since 1",
        "9 silent>5s firing 5 since 4", "10 silent>5s resolved 6 since 4"}},
      {"a value exactly at the limit fires neither a > nor a < rule",
       {"rh>60,for=0", "t<2,for=0", "dp<-5,for=0"},
       {Poll(0, 60, 2, -5), Poll(1, 60, 2, -5)},
       {}},
      {"a value exactly at a limit below zero fires no > rule",
       {"t>-18,for=0", "dp>-5,for=0"},
       {Poll(0, NoValue, -18, -5), Poll(1, NoValue, -18, -5)},
       {}},
      {"a value exactly at the limit breaks the delay, for > and for <",
       {"rh>60,for=10s", "t<2,for=10s"},
       {Poll(0, 61, 1), Poll(5, 60, 2), Poll(10, 61, 1), Poll(15, 61, 1), Poll(20, 61, 1)},
       {"20 rh>60 firing 61 since 10", "20 t<2 firing 1 since 10"}},
      {"a temperature below zero is a value",
       {"t>-18,for=0"},
       {Poll(0, NoValue, -20), Poll(1, NoValue, -17.5), Poll(2, NoValue, -18)},
       {"1 t>-18 firing -17.5 since 1", "2 t>-18 resolved -18 since 1"}},
      {"the stop is no recovery: the firing rules are unwatched, the pending forgotten",
       {"rh>60,for=0", "t>30,for=1m", "silent>5s"},
       {Start(0), Poll(1, 65, 31), Tick(7), Stop(8), Tick(20), Start(30), Poll(31, 65, 31),
        Poll(60, 65, 31), Poll(91.5, 65, 31), Poll(92, 50, 25)},
       {"1 rh>60 firing 65 since 1", "7 silent>5s firing 6 since 1", "8 rh>60 unwatched 65 since 1",
        "8 silent>5s unwatched 7 since 1", "31 rh>60 firing 65 since 31",
        "91.5 t>30 firing 31 since 31", "92 rh>60 resolved 50 since 31",
        "92 t>30 resolved 25 since 31"}},
      {"a poll while stopped starts it again",
       {"silent>5s"},
       {Poll(0, 45), Tick(4.5), Tick(5), Stop(6), Tick(20), Poll(30, 45), Tick(34.5), Tick(35)},
       {"5 silent>5s firing 5 since 0", "6 silent>5s unwatched 6 since 0",
        "35 silent>5s firing 5 since 30"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Play(c.rules, c.steps), c.expected);
  }
}

// Wood's moisture and absolute humidity come from each poll's temperature and humidity: at
// 20 °C, 50 %RH gives 9.2 % EMC and 8.6 g/m³, 70 %RH 13.1 % EMC; at 10 °C, 25 %RH gives 5.5 %
// EMC and 2.3 g/m³. A poll without a temperature has neither.
TEST(AlarmMachine, WatchesWoodsMoistureAndAbsoluteHumidity) {
  // The polls at 2 and 3 each lack one of the two inputs, so the emc rule that fired at 1 stays
  // firing until the complete poll at 4.
  const Events events = Play({"emc>12.5,for=0", "ah<5,for=0"},
                             {Poll(0, 50, 20), Poll(1, 70, 20), Poll(2, NoValue, 20),
                              Poll(3, 70, NoValue), Poll(4, 25, 10)});
  ASSERT_EQ(events.size(), 3U) << ::testing::PrintToString(events);
  // rfind with position 0 tests for a prefix, which leaves the further decimals of the computed
  // value open.
  EXPECT_EQ(events[0].rfind("1 emc>12.5 firing 13.", 0), 0U) << events[0];
  EXPECT_EQ(events[1].rfind("4 emc>12.5 resolved 5.", 0), 0U) << events[1];
  EXPECT_EQ(events[2].rfind("4 ah<5 firing 2.3", 0), 0U) << events[2];
}

TEST(AlarmMachine, NamesTheRulesFiringNow) {
  QStringList firing;
  // t<2 has been firing since 2 and rh>60 fires again at 3, yet rh>60 is expected first: the names
  // follow the order of the rules, not of the firings.
  Play({"rh>60,for=0", "t<2,for=0", "silent>5s"},
       {Start(0), Poll(1, 65, 3), Poll(2, 50, 1), Poll(3, 65, 1)}, &firing);
  EXPECT_EQ(firing, (QStringList{"rh>60", "t<2"}));
  // Both rules are firing by the tick at 9, so the empty list shows that Stop clears them. The
  // list still holds the first run's names, so it must be overwritten.
  Play({"rh>60,for=0", "silent>5s"}, {Start(0), Poll(1, 65), Tick(9), Stop(10)}, &firing);
  EXPECT_TRUE(firing.isEmpty());
}

}  // namespace
}  // namespace vx
