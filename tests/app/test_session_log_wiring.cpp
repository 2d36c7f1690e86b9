#include <QFile>
#include <atomic>
#include <semaphore>

#include "export/SessionLog.h"
#include "export/SessionLogListener.h"
#include "tests/app/FormFixture.h"
#include "tests/common/ScopedTimeZone.h"

namespace vx::test {
namespace {

class LoggedMeasurement : public FormFixture {
 protected:
  void SetUp() override {
    auto opened = TSessionLog::Open(folder.filePath(QStringLiteral("session.csv")));
    ASSERT_TRUE(opened) << opened.Error().toStdString();
    log = std::move(opened.Value());
    logListener = std::make_unique<TSessionLogListener>(*log);
    road.Add(*logListener);
  }
  // Without a clock of its own, the form's clock reads the fixture's local `now`.
  void MakeLoggedForm(TTransaction transaction = {}, TClock clock = {}) {
    TFormEnvironment env;
    env.Transaction = std::move(transaction);
    env.Clock = clock ? std::move(clock) : [this] { return QDateTimeFromDateTime(now); };
    env.Settings = TFormatSettings{};
    env.OutputFolder = folder.path();
    env.Samples = &road;
    form = std::make_unique<TForm2>(std::move(env));
  }
  // A probe that answers only when the test releases `answer`; `asked` counts its polls.
  void MakeHeldForm() {
    MakeLoggedForm([this] {
      ++asked;
      answer.acquire();
      return Reply("47.5", "22", "10.5");
    });
  }
  std::binary_semaphore answer{0};
  std::atomic<int> asked{0};
  // Lines after the header, each cut into its four fields.
  std::vector<QStringList> Lines() {
    QFile file(log->Path());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    EXPECT_TRUE(lines.takeLast().isEmpty()) << "every line ends in LF";
    EXPECT_EQ(lines.value(0), QByteArray(TSessionLog::kHeader));
    std::vector<QStringList> out;
    for (qsizetype i = 1; i < lines.size(); ++i)
      out.push_back(QString::fromUtf8(lines[i]).split(u','));
    return out;
  }
  std::unique_ptr<TSessionLog> log;
  std::unique_ptr<TSessionLogListener> logListener;
  TSampleRoad road;  // declared last: the window made from it goes first, in TearDown
};

TEST_F(LoggedMeasurement, EveryTickIsWrittenOnceWhenLeftWithItsFinalValues) {
  MakeLoggedForm();
  form->Button5Click();
  Tick();
  form->UpdateCaption(Reply("45.25", "21.3", "8.93"));
  Tick();  // no reply
  Tick();
  form->UpdateCaption(Reply("60", "-5.5", "-12.25"));
  form->UpdateCaption(Reply("61", "-5.5", "-12.25"));  // a later reply overwrites the slot
  form->Button5Click();                                // stop: the slot is left
  now += 1.0 / 24.0;
  form->Button5Click();
  Tick();
  form->UpdateCaption(Reply("50.5", "20", "9.5"));
  form.reset();  // closing leaves the last slot

  const std::vector<QStringList> lines = Lines();
  struct Expected {
    const char *rh, *temp, *dp;
  };
  const Expected expected[] = {
      {"45.25", "21.3", "8.93"}, {"", "", ""}, {"61", "-5.5", "-12.25"}, {"50.5", "20", "9.5"}};
  ASSERT_EQ(lines.size(), std::size(expected));
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].join(u',').toStdString());
    ASSERT_EQ(lines[i].size(), 4);
    EXPECT_EQ(lines[i][1], QLatin1String(expected[i].rh));
    EXPECT_EQ(lines[i][2], QLatin1String(expected[i].temp));
    EXPECT_EQ(lines[i][3], QLatin1String(expected[i].dp));
  }
  const auto time = [&](size_t i) { return QDateTime::fromString(lines[i][0], Qt::ISODateWithMs); };
  EXPECT_EQ(time(0).msecsTo(time(1)), 500);
  EXPECT_GT(time(2).msecsTo(time(3)), 3'600'000) << "the pause shows as a jump";
}

TEST_F(LoggedMeasurement, NoSlotIsLostAcrossAShiftOfTheHistory) {
  MakeLoggedForm();
  form->Button5Click();
  for (int i = 0; i < 850; ++i) Tick();
  form.reset();
  const std::vector<QStringList> lines = Lines();
  ASSERT_EQ(lines.size(), 850u);
  for (size_t i = 1; i < lines.size(); ++i) {
    const QDateTime previous = QDateTime::fromString(lines[i - 1][0], Qt::ISODateWithMs);
    const QDateTime current = QDateTime::fromString(lines[i][0], Qt::ISODateWithMs);
    ASSERT_EQ(previous.msecsTo(current), 500) << "line " << i;
  }
}

TEST_F(LoggedMeasurement, AReplyThatLandsAfterTheStopStillReachesTheLog) {
  MakeHeldForm();
  form->Button5Click();
  Tick();
  ASSERT_TRUE(PumpUntil([&] { return asked.load() == 1; }));
  form->Button5Click();  // stop while the probe is still answering
  answer.release();
  ASSERT_TRUE(PumpUntil([&] { return !HC2Busy.test(); }));
  form.reset();
  const std::vector<QStringList> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].mid(1), (QStringList{"47.5", "22", "10.5"}));
}

// Stopped while the probe is still answering, then started again: the reply that lands before
// the next tick belongs to the stopped slot and is logged with it, once; the new measurement's
// slots follow.
TEST_F(LoggedMeasurement, AStopAndANewStartWhileThePollIsOutKeepItsReply) {
  MakeHeldForm();
  form->Button5Click();
  Tick();
  ASSERT_TRUE(PumpUntil([&] { return asked.load() == 1; }));
  form->Button5Click();  // stop while the probe is still answering
  form->Button5Click();  // and start again at once
  answer.release();
  ASSERT_TRUE(PumpUntil([&] { return !form->PollInFlight(); }));
  ASSERT_TRUE(PumpUntil([&] { return !HC2Busy.test(); }));
  Tick();
  ASSERT_TRUE(PumpUntil([&] { return asked.load() == 2; }));
  answer.release();
  ASSERT_TRUE(PumpUntil([&] { return !form->PollInFlight(); }));
  ASSERT_TRUE(PumpUntil([&] { return !HC2Busy.test(); }));
  form.reset();
  const std::vector<QStringList> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].mid(1), (QStringList{"47.5", "22", "10.5"}));
  EXPECT_EQ(lines[1].mid(1), (QStringList{"47.5", "22", "10.5"}));
}

// The end gave up on a poll still out (the probe never answered within the wait): its slot is
// not logged at all, since an empty line would claim that the probe did not answer in time.
TEST_F(LoggedMeasurement, APollTheEndGaveUpOnLeavesNoLine) {
  MakeHeldForm();
  form->Button5Click();
  Tick();
  ASSERT_TRUE(PumpUntil([&] { return asked.load() == 1; }));
  form.reset();  // the poll is still out: its worker is abandoned
  answer.release();
  ASSERT_TRUE(PumpUntil([&] { return !HC2Busy.test(); }));
  QFile file(log->Path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().count('\n'), 0) << "a line for a poll nobody waited for";
}

// Summer time ends in Berlin on 2026-10-25: at 03:00 CEST the clocks go back to 02:00 CET, so
// local times from 02:00 to 03:00 pass twice. A tick every 30 s from 01:30 to 03:30 local time,
// each answered 200 ms later, except that the probe is silent at the ticks just before a full
// hour of UTC: one of them is 02:59:59.9 CEST, and its slot is left only after the clock has
// gone back. Each line must show the local time and offset of its slot's latest stamping.
TEST_F(LoggedMeasurement, TheHourSummerTimeRepeatsIsLoggedInStrictlyIncreasingUtc) {
  const ScopedTimeZone berlin("Europe/Berlin");
  const QDateTime first(QDate(2026, 10, 24), QTime(23, 29, 59, 900), Qt::UTC);  // 01:29:59.9 CEST
  ASSERT_EQ(first.toLocalTime().time(), QTime(1, 29, 59, 900)) << "the zone is not in force";
  QDateTime instant = first;
  MakeLoggedForm({}, [&] { return instant; });
  form->Button5Click();
  // The instant of each slot's latest stamping, and whether the probe answered; nothing here
  // converts a time until the walk is over, so the C library's state is the program's own.
  std::vector<std::pair<QDateTime, bool>> stamped;
  const QDateTime last = first.addSecs(3 * 3600);  // 03:29:59.9 CET
  for (QDateTime tick = first; tick <= last; tick = tick.addSecs(30)) {
    instant = tick;
    form->Timer1Timer();
    instant = tick.addMSecs(200);
    if (instant.time().minute() == 0 && instant.time().second() == 0) {
      form->UpdateCaption(QString());  // no reply: the slot keeps the tick's stamp
      stamped.emplace_back(tick, false);
    } else {
      form->UpdateCaption(Reply("85.5", "-18.25", "-21.5"));
      stamped.emplace_back(instant, true);
    }
  }
  form.reset();

  const std::vector<QStringList> lines = Lines();
  ASSERT_EQ(lines.size(), stamped.size());
  ASSERT_EQ(stamped.size(), 3u * 120 + 1) << "three hours of instants, two hours on the clock";
  int summer = 0, winter = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].join(u',').toStdString());
    const QDateTime local = stamped[i].first.toLocalTime();
    EXPECT_EQ(lines[i][0],
              local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs));
    const QStringList values =
        stamped[i].second ? QStringList{"85.5", "-18.25", "-21.5"} : QStringList{"", "", ""};
    EXPECT_EQ(lines[i].mid(1), values);
    if (i > 0) {
      EXPECT_LT(QDateTime::fromString(lines[i - 1][0], Qt::ISODateWithMs),
                QDateTime::fromString(lines[i][0], Qt::ISODateWithMs));
    }
    if (lines[i][0].mid(11, 2) == u"02") {
      summer += lines[i][0].endsWith(u"+02:00");
      winter += lines[i][0].endsWith(u"+01:00");
    }
  }
  // In each pass: the replies at 02:00:30.1 to 02:59:30.1 and the silent tick at 02:59:59.9.
  EXPECT_EQ(summer, 120) << "the first pass of 02:00-03:00, in summer time";
  EXPECT_EQ(winter, 120) << "the second pass, in standard time";
}

TEST_F(LoggedMeasurement, WithoutAMeasurementNothingIsWritten) {
  MakeLoggedForm();
  form->Edit1->setText(Reply("45", "21", "8"));  // typed before any tick: no slot to log
  form.reset();
  QFile file(log->Path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().count('\n'), 0);
}

}  // namespace
}  // namespace vx::test
