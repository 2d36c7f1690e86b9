// The program under German settings against a cold store: the user's separators, values below 0.

#include <locale.h>

#include <gtest/gtest.h>

#include <QRect>
#include <QString>
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/e2e/E2eTiming.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/Evidence.h"
#include "tests/e2e/PanelPixels.h"
#include "tests/e2e/WindowLayout.h"

namespace vx::e2e {
namespace {

// The program under German settings against a probe in a cold store: the probe's numbers carry
// a point whatever the user's settings, the read-outs show a point, the CSV carries the user's
// separators, and values below zero are kept.
class EndToEndGermanColdRoom : public EndToEnd {
 protected:
  EndToEndGermanColdRoom() { probeOptions_.climate = TClimate::ColdRoom; }
};

TEST_F(EndToEndGermanColdRoom, ReadsThePointShowsItAndKeepsValuesBelowZero) {
  // Without the C library's German locale the program would quietly run in "C" and prove
  // nothing about the user's settings.
  const locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
  ASSERT_NE(german, locale_t{}) << "de_DE.UTF-8 is not generated: run scripts/install-deps";
  freelocale(german);
  for (std::string& entry : env_) {
    if (entry.rfind("LC_ALL=", 0) == 0) entry = "LC_ALL=de_DE.UTF-8";
  }

  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_NO_FATAL_FAILURE(StartMeasuring());
  ASSERT_TRUE(WaitUntil([&] { return ValueReplies(*probe_).size() >= 5; }, 5s * kSlow));
  const QString csvPath = Save(kSaveCsv, QStringLiteral(".csv"));
  ASSERT_NO_FATAL_FAILURE(StopBetweenPolls());
  ASSERT_TRUE(probe_->WaitIdle(2s));

  // The read-outs show the last reply: the humidity with its point, "--.-" below zero.
  const std::vector<TValueReply> replies = ValueReplies(*probe_);
  ASSERT_FALSE(replies.empty());
  const std::array<double, 3> last = replies.back().values;
  ASSERT_LT(last[1], 0.0) << "the cold room is not below zero";
  ASSERT_LT(last[2], 0.0);
  const std::array<QString, 3> shown = {QString::fromStdString(OneDecimal(last[0])),
                                        QStringLiteral("--.-"), QStringLiteral("--.-")};
  ASSERT_TRUE(shown[0].contains(u'.'));
  std::array<int, 3> differing{};
  const bool drawn = WaitUntil(
      [&] {
        for (size_t i = 0; i < kPanels.size(); ++i) {
          differing[i] = PanelDifference(Grab(QRect(kPanels[i].origin, kPanelSize)), shown[i],
                                         kPanels[i].colour);
        }
        return differing == std::array<int, 3>{};
      },
      3s * kSlow);
  EXPECT_TRUE(drawn) << "pixels unlike the drawing of \"" << shown[0].toStdString()
                     << "\", \"--.-\", \"--.-\": " << differing[0] << ", " << differing[1] << ", "
                     << differing[2];
  CloseWindow(kIdleCloseBound);

  // The CSV: German separators, quoted decimal commas, the values below zero.
  ASSERT_FALSE(csvPath.isEmpty());
  const std::vector<TCsvLine> csv = ReadGermanCsv(csvPath);
  EXPECT_GE(csv.size(), 4u);
  ExpectCsvInTimeOrder(csv);
  EXPECT_EQ(MatchCsvToReplies(csv, replies).size(), csv.size());
  for (const TCsvLine& line : csv) {
    EXPECT_EQ(line.values[1][0], '-') << line.text;
    EXPECT_EQ(line.values[2][0], '-') << line.text;
  }

  // The log: every reply with its values, those below zero included.
  const std::vector<TLogLine> log = ReadLog(LogPath());
  ExpectLogInTimeOrder(log);
  EXPECT_EQ(MatchLogToReplies(log, replies).size(), replies.size());
  const auto negative = std::count_if(log.begin(), log.end(), [](const TLogLine& line) {
    return line.values[1] && *line.values[1] < 0 && line.values[2] && *line.values[2] < 0;
  });
  EXPECT_EQ(static_cast<size_t>(negative), replies.size());
}

}  // namespace
}  // namespace vx::e2e
