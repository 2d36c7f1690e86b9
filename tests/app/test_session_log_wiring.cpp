#include <QFile>
#include <atomic>
#include <semaphore>

#include "export/SessionLog.h"
#include "tests/app/FormFixture.h"

namespace vx::test {
namespace {

QString Reply(const char* rh, const char* temp, const char* dp) {
  return QStringLiteral(
             "{99rdd;%1;%RH;000;=;%2;°C;000;=;Td;%3;°C;000;=;001;V1.0-0;A;B;000;1;0;0;C;D;\r")
      .arg(QLatin1String(rh), QLatin1String(temp), QLatin1String(dp));
}

class LoggedMeasurement : public FormFixture {
 protected:
  void SetUp() override {
    QString error;
    log = TSessionLog::Open(folder.filePath(QStringLiteral("session.csv")), &error);
    ASSERT_TRUE(log) << error.toStdString();
  }
  void MakeLoggedForm(TTransaction transaction = {}) {
    TFormEnvironment env;
    env.Transaction = std::move(transaction);
    env.Clock = [this] { return now; };
    env.Settings = TFormatSettings{};
    env.OutputFolder = folder.path();
    env.Log = log.get();
    form = std::make_unique<TForm2>(std::move(env));
  }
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
      {"45.25", "21.3", "8.93"}, {"", "", ""}, {"61", "", ""}, {"50.5", "20", "9.5"}};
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
  std::binary_semaphore answer(0);
  std::atomic<bool> asked{false};
  MakeLoggedForm([&] {
    asked = true;
    answer.acquire();
    return Reply("47.5", "22", "10.5");
  });
  form->Button5Click();
  Tick();
  ASSERT_TRUE(PumpUntil([&] { return asked.load(); }));
  form->Button5Click();  // stop while the probe is still answering
  answer.release();
  ASSERT_TRUE(PumpUntil([&] { return !HC2Busy.test(); }));
  form.reset();
  const std::vector<QStringList> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].mid(1), (QStringList{"47.5", "22", "10.5"}));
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
