// The real program serving /metrics beside many clients that hold its connections: scrapes
// are answered, polling and logging go on at their pace, and SIGTERM ends it in order. The
// figures themselves are measured in bench/app/metrics_clients.sh.

#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "tests/metrics/ClientLoad.h"
#include "tests/metrics/Scrape.h"

namespace vx {
namespace {

constexpr int kStartMs = 30'000;  // a loaded machine starts a Qt program slowly
constexpr int kEndMs = 20'000;

TEST(MetricsProgram, PollsLogsScrapesAndEndsOnSigtermBesideManyClients) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    env.insert(QString::fromLatin1(name), home.path());
  }
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(VX_PROGRAM),
                {"--headless", "--simulate", "--log", "-", "--metrics", "127.0.0.1:0"});
  ASSERT_TRUE(program.waitForStarted(kStartMs));
  struct TKill {
    QProcess& program;
    ~TKill() {
      if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished(kEndMs);
      }
    }
  } killer{program};

  QElapsedTimer clock;
  clock.start();
  QString errors;
  QByteArray pending;
  std::vector<qint64> lineTimes;  // when each line of the log arrived, ms since the start
  const auto take = [&] {
    errors += QString::fromLocal8Bit(program.readAllStandardError());
    pending += program.readAllStandardOutput();
    for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
      lineTimes.push_back(clock.elapsed());
    }
  };
  static const QRegularExpression announced(
      QStringLiteral("metrics at http://127\\.0\\.0\\.1:(\\d+)/metrics"));
  std::optional<std::uint16_t> port;
  while (!port && clock.elapsed() < kStartMs && program.state() == QProcess::Running) {
    program.waitForReadyRead(50);
    take();
    if (const auto match = announced.match(errors); match.hasMatch()) {
      port = static_cast<std::uint16_t>(match.captured(1).toUInt());
    }
  }
  ASSERT_TRUE(port) << errors.toStdString();
  while (lineTimes.size() < 3 && clock.elapsed() < kStartMs) {  // the header and two polls
    program.waitForReadyRead(50);
    take();
  }
  ASSERT_GE(lineTimes.size(), 3u) << errors.toStdString();

  // 264 idle clients, each back as soon as it is closed, and 50 slow ones.
  const test::TClientLoad load(*port, {.Idle = 264, .Slow = 50});
  ASSERT_TRUE(load.WaitFor(314, 0, std::chrono::seconds(10))) << load.Connections();
  const std::size_t linesBefore = lineTimes.size();
  const qint64 loadStart = clock.elapsed();
  int scrapes = 0;
  while (clock.elapsed() - loadStart < 3000) {
    const auto response = test::HttpGet(*port, "/metrics", {}, std::chrono::seconds(5));
    ASSERT_TRUE(response) << "scrape " << scrapes << ": no answer within 5 s";
    EXPECT_EQ(response->Status, 200);
    ++scrapes;
    program.waitForReadyRead(100);
    take();
  }
  take();
  EXPECT_GT(load.EndedByTheServer(), 0) << "the idle clients were closed and came back";

  // A poll every 500 ms, each logged when its slot closes: 3 s of load bring about 6 lines.
  ASSERT_GE(lineTimes.size(), linesBefore + 3) << "polling or logging held up";
  qint64 largestGap = lineTimes[linesBefore] - loadStart;
  for (std::size_t i = linesBefore + 1; i < lineTimes.size(); ++i) {
    largestGap = std::max(largestGap, lineTimes[i] - lineTimes[i - 1]);
  }
  EXPECT_LT(largestGap, 2000) << "ms between two log lines beside the clients";

  QElapsedTimer stopping;
  stopping.start();
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(kEndMs)) << "still running after SIGTERM";
  const qint64 took = stopping.elapsed();
  take();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
  // Far above the second aimed at, for a loaded 2-core machine.
  EXPECT_LT(took, 5000) << "ms from SIGTERM to the end";
}

}  // namespace
}  // namespace vx
