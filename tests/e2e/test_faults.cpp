// Probe faults through the whole program: the window stays responsive and polling recovers.

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <iostream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/E2eTiming.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/Evidence.h"
#include "tests/e2e/WindowLayout.h"

namespace vx::e2e {
namespace {

// A probe fault through the whole program, from a good start to the recovery.
struct TFaultCase {
  const char* name;
  TProbeFault fault;
};

void PrintTo(const TFaultCase& c, std::ostream* os) {
  *os << c.name;
}

class EndToEndFault : public EndToEnd, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(EndToEndFault, WindowStaysResponsiveHistorySaneAndPollingRecovers) {
  const TFaultCase& fault = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_NO_FATAL_FAILURE(StartMeasuring());
  ASSERT_TRUE(WaitUntil([&] { return ValueReplies(*probe_).size() >= 2; }, 3s * kSlow));

  const auto faultBegan = Clock::now();
  probe_->SetFault(fault.fault);
  const size_t before = probe_->Commands().size();
  ASSERT_TRUE(WaitUntil([&] { return probe_->Commands().size() > before; }, 2s * kSlow))
      << "no poll met the fault";
  if (fault.fault == TProbeFault::Unplug) {
    ASSERT_TRUE(WaitUntil([&] { return !probe_->IsPlugged(); }, 2s * kSlow))
        << "the probe never unplugged";
  }
  ExpectClockAdvancing();
  ExpectClockAdvancing();
  ASSERT_TRUE(program_->Running()) << DescribeStatus(program_->Wait(0ms).value_or(0));
  if (fault.fault != TProbeFault::Unplug) {
    EXPECT_GE(probe_->Commands().size(), before + 2) << "polling stopped during the fault";
  }

  if (fault.fault == TProbeFault::Unplug) {
    probe_->PlugBack();
  } else {
    probe_->SetFault(TProbeFault::None);
  }
  const auto back = Clock::now();
  const size_t atRecovery = probe_->Commands().size();
  // The next tick that finds no poll running polls again: at most two ticks, which the figure
  // shows; the wait allows for a loaded machine.
  ASSERT_TRUE(WaitUntil([&] { return probe_->Commands().size() > atRecovery; }, 3s * kSlow))
      << "no poll within 3 s of the probe's return";
  const auto firstPoll =
      std::chrono::duration_cast<milliseconds>(probe_->Commands()[atRecovery].arrived - back);
  ASSERT_TRUE(WaitForValueReplyAfter(back, 3s * kSlow)) << "no good reply after the probe's return";
  std::cout << "[ figures  ] " << fault.name << ": first poll " << firstPoll.count()
            << " ms after the return\n";
  // Let that reply be handed over and its slot left, so it is in the CSV and the log.
  std::this_thread::sleep_for(1100ms);

  const QString csvPath = Save(kSaveCsv, QStringLiteral(".csv"));
  ASSERT_NO_FATAL_FAILURE(StopMeasuring());
  ASSERT_TRUE(probe_->WaitIdle(2s * kSlow));
  CloseWindow(kIdleCloseBound);

  ExpectOnlyReadDataCommands(probe_->Commands());
  const std::vector<TValueReply> replies = ValueReplies(*probe_);
  const auto recovered = [&](const std::vector<size_t>& matched) {
    return std::any_of(matched.begin(), matched.end(),
                       [&](size_t i) { return replies[i].firstByte > back; });
  };
  ASSERT_FALSE(csvPath.isEmpty());
  const std::vector<TCsvLine> csv = ReadCsv(csvPath);
  ExpectCsvInTimeOrder(csv);
  const std::vector<size_t> csvMatched = MatchCsvToReplies(csv, replies);
  EXPECT_TRUE(recovered(csvMatched)) << "no reply after the probe's return reached the CSV";

  const std::vector<TLogLine> log = ReadLog(LogPath());
  ExpectLogInTimeOrder(log);
  const std::vector<size_t> logMatched = MatchLogToReplies(log, replies);
  EXPECT_TRUE(recovered(logMatched)) << "no reply after the probe's return reached the log";
  // The ticks of the fault went on, their slots without values; only a 300-byte line without CR
  // still carries whole values, and those may be stored.
  if (fault.fault != TProbeFault::NoCr) {
    const qint64 from = WallMs(faultBegan) + 1000;
    const qint64 to = WallMs(back);
    const auto empty = std::count_if(log.begin(), log.end(), [&](const TLogLine& line) {
      return line.wallMs > from && line.wallMs < to && !line.values[0];
    });
    EXPECT_GE(empty, 3) << "the fault's ticks are missing from the log";
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, EndToEndFault,
                         ::testing::Values(TFaultCase{"Silent", TProbeFault::Silent},
                                           TFaultCase{"BadFirstByte", TProbeFault::BadFirstByte},
                                           TFaultCase{"CutOff", TProbeFault::CutOff},
                                           TFaultCase{"NoCr", TProbeFault::NoCr},
                                           TFaultCase{"UnplugMidLine", TProbeFault::Unplug}),
                         [](const ::testing::TestParamInfo<TFaultCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vx::e2e
