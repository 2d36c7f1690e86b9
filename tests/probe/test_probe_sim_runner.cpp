// The standalone simulated probe as the end-to-end test runs it beside the program.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ftd2xx/Ftd2xx.h"
#include "platform/ftd2xx/Ftd2xxSerial.h"
#include "probe/link/AnsiCodePage.h"
#include "probe/link/D2XXUnit2.h"
#include "tests/common/AnsiBytes.h"

namespace vx {
namespace {

// Starts the simulator as a process of its own, polls it through the link, and checks its exit
// code and what it leaves on disk. The program's path comes in as the macro VX_PROBE_SIM_PATH.
// Tests steer the runner by arguments, by lines on its standard input and by signals; input and
// signals take effect some time later, so the tests repeat transactions until the change shows.
// Each test has one QProcess, which must have finished before it is started again.
const QString kRunner = QStringLiteral(VX_PROBE_SIM_PATH);

// Writes a reply in the form of the log: two upper-case digits a byte, padded with a zero and
// parted by spaces, so a carriage return is 0D. A character without a byte comes out as 00.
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
    // A runner that does not start, or prints nothing within 5 seconds, gives an empty path, which
    // the callers check. Waiting for the printed line also means that the runner has got far
    // enough to name its path.
    if (!runner_.waitForStarted(5000) || !runner_.waitForReadyRead(5000)) return {};
    return QString::fromUtf8(runner_.readLine()).trimmed();
  }
  // Transactions through path until one succeeds (or fails), with a deadline for a loaded machine.
  static bool TransactionComesTo(const QString& path, bool succeeds) {
    // Binds a new library on the path and leaves it bound, so the caller can go on using it.
    BindFtd2xx(MakeSerialFtd2xx(path));
    QElapsedTimer clock;
    clock.start();
    // The deadline is looked at between transactions, so the last one may run past the 10 seconds.
    while (clock.elapsed() < 10000) {
      QString reply;
      // One comparison serves both wishes: a result of 0 ends the loop when success is wanted, any
      // other result when failure is.
      if ((D2XXTransaction(reply) == 0) == succeeds) return true;
    }
    return false;
  }
  // The signal is only sent here; the runner may act on it after this returns. The assertion
  // leaves this helper alone, not the test that calls it.
  void Signal(int number) { ASSERT_EQ(::kill(static_cast<pid_t>(runner_.processId()), number), 0); }
  void TearDown() override {
    BindFtd2xx(nullptr);
    // Reached with a live runner when a test stopped early on a failed assertion.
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
  // The runner reads its input in its own time, so the first polls may still bring whole replies.
  // The loop ends with the first reply of 10 bytes, or after 20 attempts.
  for (int attempt = 0; attempt < 20 && cut.size() != 10; ++attempt) {
    cut.clear();
    D2XXTransaction(cut);  // until the runner has read its input
  }
  EXPECT_EQ(cut.size(), 10);
  runner_.write("quit\n");
  ASSERT_TRUE(runner_.waitForFinished(5000));
  EXPECT_EQ(runner_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(runner_.exitCode(), 0);
  // The path must be gone once the runner has quit.
  EXPECT_FALSE(std::filesystem::exists(path.toStdString()));

  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
  QStringList commands;
  QStringList replies;
  for (const QString& line : lines) {
    const QStringList words = line.split(u' ');
    // The bytes start after two leading words on a command line and after three on a reply line.
    if (words[0] == u"command") commands.append(words.mid(2).join(u' '));
    if (words[0] == u"reply") replies.append(words.mid(3).join(u' '));
  }
  ASSERT_GE(commands.size(), 2);
  for (const QString& command : commands) EXPECT_EQ(command, "7B 20 39 39 52 44 44 7D 0D");
  // Each command needs a logged reply. How many polls passed before the cut took hold varies, so
  // only the first and last replies are compared with known text.
  ASSERT_EQ(replies.size(), commands.size());
  EXPECT_EQ(replies.front(), Hex(whole));
  EXPECT_EQ(replies.back(), Hex(cut));
}

TEST_F(ProbeSimRunnerTest, StopsCleanlyOnTerminate) {
  const QString path = Start({QStringLiteral("--fault"), QStringLiteral("silent")});
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(std::filesystem::exists(path.toStdString()));
  // Sends SIGTERM, which the runner has to handle: an exit code of 0 and a removed path show an
  // orderly end rather than a killed process.
  runner_.terminate();
  ASSERT_TRUE(runner_.waitForFinished(5000));
  EXPECT_EQ(runner_.exitCode(), 0);
  EXPECT_FALSE(std::filesystem::exists(path.toStdString()));
}

TEST_F(ProbeSimRunnerTest, AnswersInEveryDelivery) {
  // Runs the two switches alone, together and not at all. Each must still deliver a complete line.
  for (const QStringList& options :
       {QStringList{}, QStringList{QStringLiteral("--per-byte")},
        QStringList{QStringLiteral("--unpaced")},
        QStringList{QStringLiteral("--per-byte"), QStringLiteral("--unpaced")}}) {
    SCOPED_TRACE(options.join(u' ').toStdString());
    const QString path = Start(options);
    ASSERT_FALSE(path.isEmpty());
    // Bound anew in each round, since each runner prints its own path.
    BindFtd2xx(MakeSerialFtd2xx(path));
    QString reply;
    EXPECT_EQ(D2XXTransaction(reply), 0);
    EXPECT_TRUE(reply.endsWith(u'\r'));
    runner_.write("quit\n");
    ASSERT_TRUE(runner_.waitForFinished(5000));
    EXPECT_EQ(runner_.exitCode(), 0);
  }
}

// The rehearsal's road: a fixed name the program is pointed at, unplugged and plugged back by
// signals from another shell, the name gone at the end. Also over a link that a killed
// simulator left behind.
TEST_F(ProbeSimRunnerTest, KeepsItsLinkThroughSignalledUnplugAndPlugBack) {
  for (const bool leftOver : {false, true}) {
    SCOPED_TRACE(leftOver ? "over a left-over link" : "fresh");
    QTemporaryDir folder;
    const QString link = QDir(folder.path()).absoluteFilePath(QStringLiteral("hc2"));
    // The target does not exist, so the link dangles like one whose simulator is gone. The runner
    // has to replace it rather than refuse to start.
    if (leftOver) std::filesystem::create_symlink("/nonexistent/probe", link.toStdString());
    // With --link the printed path is the link itself, not the terminal behind it.
    ASSERT_EQ(Start({QStringLiteral("--link"), link}), link);
    EXPECT_TRUE(std::filesystem::is_symlink(link.toStdString()));
    EXPECT_TRUE(TransactionComesTo(link, true));

    Signal(SIGUSR1);
    // Polls until a transaction fails, because the unplugging comes some time after the signal.
    EXPECT_TRUE(TransactionComesTo(link, false));
    EXPECT_FALSE(std::filesystem::exists(link.toStdString()));  // dangles, as a pulled adapter
    Signal(SIGUSR2);
    EXPECT_TRUE(TransactionComesTo(link, true));
    // The same process served both halves; nothing restarted it to bring the link back.
    EXPECT_EQ(runner_.state(), QProcess::Running);

    BindFtd2xx(nullptr);
    runner_.terminate();
    ASSERT_TRUE(runner_.waitForFinished(5000));
    EXPECT_EQ(runner_.exitCode(), 0);
    // is_symlink looks at the link itself. exists follows it and would also be false for a
    // dangling link left behind.
    EXPECT_FALSE(std::filesystem::is_symlink(link.toStdString()));
  }
}

TEST_F(ProbeSimRunnerTest, LeavesAFileInTheLinksPlaceAlone) {
  QTemporaryDir folder;
  const std::string file = folder.filePath(QStringLiteral("notes")).toStdString();
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the runner starts.
  std::ofstream(file) << "kept\n";
  runner_.start(kRunner, {QStringLiteral("--link"), QString::fromStdString(file)});
  ASSERT_TRUE(runner_.waitForFinished(5000));
  // Exit code 1 marks a link that cannot be made; wrong arguments give 2, as the unknown fault
  // does.
  EXPECT_EQ(runner_.exitCode(), 1);
  EXPECT_TRUE(runner_.readAllStandardError().contains("not a symbolic link"));
  std::string content;
  std::getline(std::ifstream(file), content);
  EXPECT_EQ(content, "kept");
}

TEST_F(ProbeSimRunnerTest, PrintsHelpOnStandardOutput) {
  runner_.start(kRunner, {QStringLiteral("--help")});
  ASSERT_TRUE(runner_.waitForFinished(5000));
  EXPECT_EQ(runner_.exitCode(), 0);
  const QByteArray help = runner_.readAllStandardOutput();
  for (const char* word : {"--link", "SIGUSR1", "SIGUSR2", "--fault", "--climate"}) {
    EXPECT_TRUE(help.contains(word)) << word;
  }
  // Help that was asked for is no error, so nothing may go to standard error.
  EXPECT_TRUE(runner_.readAllStandardError().isEmpty());
}

TEST_F(ProbeSimRunnerTest, RefusesAnUnknownFault) {
  runner_.start(kRunner, {QStringLiteral("--fault"), QStringLiteral("loud")});
  ASSERT_TRUE(runner_.waitForFinished(5000));
  EXPECT_EQ(runner_.exitCode(), 2);
  // A usage error goes to standard error, away from the standard output where a caller reads the
  // path.
  EXPECT_TRUE(runner_.readAllStandardError().contains("Usage"));
}

}  // namespace
}  // namespace vx
