// Measuring, saving both files, the read-outs after the stop, and an idle close.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

#include "tests/e2e/E2eTiming.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/Evidence.h"
#include "tests/e2e/PanelPixels.h"
#include "tests/e2e/WindowLayout.h"

namespace vx::e2e {
namespace {

TEST_F(EndToEnd, MeasuresSavesBothFilesShowsTheLastReplyAndCloses) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  const auto started = Clock::now();
  ASSERT_NO_FATAL_FAILURE(StartMeasuring());
  std::this_thread::sleep_for(3s - (Clock::now() - started));

  const QString csvPath = Save(kSaveCsv, QStringLiteral(".csv"));
  const QString jpgPath = Save(kSaveImage, QStringLiteral(".jpg"));
  ASSERT_NO_FATAL_FAILURE(StopBetweenPolls());

  // After the stop the read-outs keep the last reply, once its poll has handed it over.
  ASSERT_TRUE(probe_->WaitIdle(2s * kSlow));
  const std::vector<TValueReply> replies = ValueReplies(*probe_);
  ASSERT_FALSE(replies.empty());
  const std::array<double, 3> last = replies.back().values;
  const std::array<QString, 3> shown = {QString::fromStdString(OneDecimal(last[0])),
                                        QString::fromStdString(OneDecimal(last[1])),
                                        QString::fromStdString(OneDecimal(last[2]))};
  EXPECT_TRUE(WaitUntil([&] { return ReadoutsShow(shown).empty(); }, 3s * kSlow))
      << Join(ReadoutsShow(shown));

  const milliseconds took = CloseWindow(kIdleCloseBound);
  std::cout << "[ figures  ] idle close: " << took.count() << " ms\n";

  // The line: one read-data command per tick, two a second.
  const std::vector<TSimCommand> commands = probe_->Commands();
  ExpectOnlyReadDataCommands(commands);
  ASSERT_GE(commands.size(), 5u);
  std::vector<long long> intervals;
  for (size_t i = 1; i < commands.size(); ++i) {
    intervals.push_back(Ms(commands[i].arrived - commands[i - 1].arrived));
  }
  std::sort(intervals.begin(), intervals.end());
  const long long median = intervals[intervals.size() / 2];
  EXPECT_GE(median, 430);
  EXPECT_LE(median, 570);
  std::cout << "[ figures  ] " << commands.size() << " commands, median interval " << median
            << " ms, range " << intervals.front() << ".." << intervals.back() << " ms\n";

  // The CSV: the replies' values with one decimal, in the order they were sent.
  ASSERT_FALSE(csvPath.isEmpty());
  const std::vector<TCsvLine> csv = ReadCsv(csvPath);
  EXPECT_GE(csv.size(), 4u);
  MatchCsvToReplies(csv, replies);
  ExpectCsvInTimeOrder(csv);

  // The snapshot: a JPEG of the chart with its dotted grid.
  ASSERT_FALSE(jpgPath.isEmpty());
  QFile jpgFile(jpgPath);
  ASSERT_TRUE(jpgFile.open(QIODevice::ReadOnly));
  const QByteArray jpg = jpgFile.readAll();
  EXPECT_TRUE(jpg.startsWith("\xFF\xD8\xFF")) << "not a JPEG file";
  QImage chart;
  ASSERT_TRUE(chart.loadFromData(jpg, "JPG")) << "the snapshot does not decode";
  ASSERT_EQ(chart.size(), QSize(338, 424));
  constexpr int kTolerance = 48;
  constexpr std::array<int, 5> kVerticals = {56, 112, 168, 225, 281};
  const auto nearVertical = [&](int x) {
    return std::any_of(kVerticals.begin(), kVerticals.end(),
                       [x](int v) { return std::abs(x - v) <= 2; });
  };
  // Labels stand at the ends of each grid line and the series start at the left edge: the
  // middle of the lines is clear. Dots are 1 on, 2 off, so a third of the pixels carry colour.
  for (const int y : {382, 340, 297, 255, 212, 170, 128, 85, 43}) {
    const QRgb colour = y == 212 ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
    int dots = 0;
    int gaps = 0;
    for (int x = 30; x < 300; ++x) {
      dots += NearColour(chart.pixel(x, y), colour, kTolerance);
      gaps += NearColour(chart.pixel(x, y), qRgb(0, 0, 0), kTolerance);
    }
    EXPECT_GE(dots, 60) << "grid line at y = " << y;
    EXPECT_GE(gaps, 120) << "grid line at y = " << y;
  }
  for (const int x : kVerticals) {
    int dots = 0;
    for (int y = 50; y < 370; ++y)
      dots += NearColour(chart.pixel(x, y), qRgb(0, 0, 255), kTolerance);
    EXPECT_GE(dots, 70) << "grid line at x = " << x;
  }
  // Halfway between the grid lines, off the vertical lines: black background.
  for (const int y : {361, 318, 276, 233, 191, 149, 106, 64}) {
    for (int x = 30; x < 300; ++x) {
      if (nearVertical(x)) continue;
      EXPECT_TRUE(NearColour(chart.pixel(x, y), qRgb(0, 0, 0), kTolerance))
          << "background at (" << x << "," << y << ") is "
          << QString::number(chart.pixel(x, y) & 0xffffff, 16).toStdString();
    }
  }

  // The session log: one whole line per tick, the replies' values as stored.
  const std::vector<TLogLine> log = ReadLog(LogPath());
  EXPECT_GE(log.size(), commands.size()) << "a tick without its log line";
  EXPECT_LE(log.size(), commands.size() + 2) << "more log lines than ticks";
  ExpectLogInTimeOrder(log);
  std::vector<qint64> latencies;
  const std::vector<size_t> logged = MatchLogToReplies(log, replies, &latencies);
  EXPECT_EQ(logged.size(), replies.size()) << "decoded replies missing from the log";
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    std::cout << "[ figures  ] reply's last byte to its slot's stamp: median "
              << latencies[latencies.size() / 2] << " ms, max " << latencies.back() << " ms\n";
  }
}

}  // namespace
}  // namespace vx::e2e
