// The standalone simulated probe as the end-to-end test runs it beside the program.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <filesystem>
#include <string>

#include "platform/ftd2xx/Ftd2xx.h"
#include "platform/ftd2xx/Ftd2xxSerial.h"
#include "probe/link/AnsiCodePage.h"
#include "probe/link/D2XXUnit2.h"
#include "tests/common/AnsiBytes.h"

namespace vx {
namespace {

const QString kRunner = QStringLiteral(VX_PROBE_SIM_PATH);

QString Hex(const QString& text) {
  QStringList bytes;
  for (const QChar c : text) {
    bytes.append(QStringLiteral("%1").arg(CharToAnsiByte(c).value_or(0), 2, 16, QChar(u'0')));
  }
  return bytes.join(u' ').toUpper();
}

class ProbeSimRunnerTest : public ::testing::Test {
 protected:
  // Starts the runner and returns the path it printed.
  QString Start(const QStringList& arguments) {
    runner_.start(kRunner, arguments);
    if (!runner_.waitForStarted(5000) || !runner_.waitForReadyRead(5000)) return {};
    return QString::fromUtf8(runner_.readLine()).trimmed();
  }
  void TearDown() override {
    BindFtd2xx(nullptr);
    if (runner_.state() != QProcess::NotRunning) {
      runner_.kill();
      runner_.waitForFinished(5000);
    }
  }

  QProcess runner_;
};

TEST_F(ProbeSimRunnerTest, ObeysItsInputAndLogsCommandsAndReplies) {
  QTemporaryDir folder;
  const QString log = folder.filePath(QStringLiteral("sim.log"));
  const QString path = Start({QStringLiteral("--log"), log, QStringLiteral("--seed"), "7"});
  ASSERT_FALSE(path.isEmpty());
  BindFtd2xx(MakeSerialFtd2xx(path));

  QString whole;
  EXPECT_EQ(D2XXTransaction(whole), 0);
  runner_.write("cut:10\n");
  ASSERT_TRUE(runner_.waitForBytesWritten(5000));
  QString cut;
  for (int attempt = 0; attempt < 20 && cut.size() != 10; ++attempt) {
    cut.clear();
    D2XXTransaction(cut);  // until the runner has read its input
  }
  EXPECT_EQ(cut.size(), 10);
  runner_.write("quit\n");
  ASSERT_TRUE(runner_.waitForFinished(5000));
  EXPECT_EQ(runner_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(runner_.exitCode(), 0);
  EXPECT_FALSE(std::filesystem::exists(path.toStdString()));

  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
  QStringList commands;
  QStringList replies;
  for (const QString& line : lines) {
    const QStringList words = line.split(u' ');
    if (words[0] == u"command") commands.append(words.mid(2).join(u' '));
    if (words[0] == u"reply") replies.append(words.mid(3).join(u' '));
  }
  ASSERT_GE(commands.size(), 2);
  for (const QString& command : commands) EXPECT_EQ(command, "7B 20 39 39 52 44 44 7D 0D");
  ASSERT_EQ(replies.size(), commands.size());
  EXPECT_EQ(replies.front(), Hex(whole));
  EXPECT_EQ(replies.back(), Hex(cut));
}

TEST_F(ProbeSimRunnerTest, StopsCleanlyOnTerminate) {
  const QString path = Start({QStringLiteral("--fault"), QStringLiteral("silent")});
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(std::filesystem::exists(path.toStdString()));
  runner_.terminate();
  ASSERT_TRUE(runner_.waitForFinished(5000));
  EXPECT_EQ(runner_.exitCode(), 0);
  EXPECT_FALSE(std::filesystem::exists(path.toStdString()));
}

TEST_F(ProbeSimRunnerTest, AnswersInEveryDelivery) {
  for (const QStringList& options :
       {QStringList{}, QStringList{QStringLiteral("--per-byte")},
        QStringList{QStringLiteral("--unpaced")},
        QStringList{QStringLiteral("--per-byte"), QStringLiteral("--unpaced")}}) {
    SCOPED_TRACE(options.join(u' ').toStdString());
    const QString path = Start(options);
    ASSERT_FALSE(path.isEmpty());
    BindFtd2xx(MakeSerialFtd2xx(path));
    QString reply;
    EXPECT_EQ(D2XXTransaction(reply), 0);
    EXPECT_TRUE(reply.endsWith(u'\r'));
    runner_.write("quit\n");
    ASSERT_TRUE(runner_.waitForFinished(5000));
    EXPECT_EQ(runner_.exitCode(), 0);
  }
}

TEST_F(ProbeSimRunnerTest, RefusesAnUnknownFault) {
  runner_.start(kRunner, {QStringLiteral("--fault"), QStringLiteral("loud")});
  ASSERT_TRUE(runner_.waitForFinished(5000));
  EXPECT_EQ(runner_.exitCode(), 2);
  EXPECT_TRUE(runner_.readAllStandardError().contains("Usage"));
}

}  // namespace
}  // namespace vx
