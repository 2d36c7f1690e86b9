// Ends and stops while a poll is on its way: a close, a termination signal, a late reply.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QString>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include "tests/e2e/E2eTiming.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/Evidence.h"
#include "tests/e2e/WindowLayout.h"

namespace vx::e2e {
namespace {

TEST_F(EndToEnd, ClosingWhileAPollWaitsForTheProbeEndsWhenThePollHasGivenUp) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_NO_FATAL_FAILURE(StartMeasuring());
  ASSERT_TRUE(WaitUntil([&] { return !ValueReplies(*probe_).empty(); }, 3s * kSlow));

  probe_->SetFault(TProbeFault::Silent);
  const size_t before = probe_->Commands().size();
  ASSERT_TRUE(WaitUntil([&] { return probe_->Commands().size() > before; }, 2s * kSlow, 1ms));
  // The worker now waits up to 500 ms for a reply that never comes; the close finds it busy and
  // waits for it, serving its hand-over, instead of logging a "no reply" of its own.
  const milliseconds took = CloseWindow(kBusyCloseBound);
  std::cout << "[ figures  ] close during a poll: " << took.count() << " ms\n";
  EXPECT_GE(took, 400ms) << "the close did not wait for the poll in flight";

  const std::vector<TLogLine> log = ReadLog(LogPath());
  ExpectLogInTimeOrder(log);
  EXPECT_GE(log.size(), probe_->Commands().size()) << "every poll logged";
  ASSERT_FALSE(log.empty());
  EXPECT_FALSE(log.back().values[0]) << "the silent poll's own empty line: " << log.back().text;
}

TEST_F(EndToEnd, ATerminationSignalEndsAsACloseDoesAndLogsTheOpenSlot) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_NO_FATAL_FAILURE(StartMeasuring());
  ASSERT_TRUE(WaitUntil([&] { return ValueReplies(*probe_).size() >= 3; }, 4s * kSlow));
  ASSERT_EQ(::kill(program_->Pid(), SIGTERM), 0);
  const std::optional<int> status = program_->Wait(kBusyCloseBound + 10s);
  ASSERT_TRUE(status.has_value()) << "the program hangs after SIGTERM";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << DescribeStatus(*status);

  // Every tick polled and left a line, the one open at the signal included.
  const std::vector<TLogLine> log = ReadLog(LogPath());
  ExpectLogInTimeOrder(log);
  const std::vector<TSimCommand> commands = probe_->Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_GE(log.size(), commands.size()) << "the open slot is missing from the log";
  ASSERT_FALSE(log.empty());
  EXPECT_GE(log.back().wallMs, WallMs(commands.back().arrived) - 250)
      << "the last line is not the slot of the last tick";
}

// A poll still on its way when the stop is clicked: its reply lands in the slot the stop left.
class EndToEndLateReply : public EndToEnd {
 protected:
  // The probe thinks for 300 ms, so the stop falls between a command and its reply.
  EndToEndLateReply() { probeOptions_.replyDelay = 300ms; }
};

// The stop writes the slot to the log before the reply fills it; the reply must still reach the
// log, as it reaches the history and the CSV.
TEST_F(EndToEndLateReply, AReplyThatLandsAfterTheStopReachesTheLog) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_NO_FATAL_FAILURE(StartMeasuring());
  ASSERT_TRUE(WaitUntil([&] { return ValueReplies(*probe_).size() >= 2; }, 3s * kSlow));
  const size_t before = probe_->Commands().size();
  ASSERT_TRUE(WaitUntil([&] { return probe_->Commands().size() > before; }, 2s * kSlow, 1ms));
  ASSERT_NO_FATAL_FAILURE(Click(kStartStop));
  const auto stopped = Clock::now();
  ASSERT_TRUE(WaitUntil([&] { return ClockEmpty(); }, 3s * kSlow));
  ASSERT_TRUE(probe_->WaitIdle(2s * kSlow));
  const std::vector<TValueReply> replies = ValueReplies(*probe_);
  ASSERT_FALSE(replies.empty());
  ASSERT_GT(replies.back().firstByte, stopped + 100ms) << "the reply came before the stop";
  std::this_thread::sleep_for(300ms);  // its hand-over

  const QString csvPath = Save(kSaveCsv, QStringLiteral(".csv"));
  CloseWindow(kIdleCloseBound);

  ASSERT_FALSE(csvPath.isEmpty());
  const std::vector<size_t> inCsv = MatchCsvToReplies(ReadCsv(csvPath), replies);
  ASSERT_FALSE(inCsv.empty());
  EXPECT_EQ(inCsv.back(), replies.size() - 1) << "the late reply is not in the history";
  const std::vector<size_t> inLog = MatchLogToReplies(ReadLog(LogPath()), replies);
  ASSERT_FALSE(inLog.empty());
  EXPECT_EQ(inLog.back(), replies.size() - 1) << "the late reply is missing from the log";
}

}  // namespace
}  // namespace vx::e2e
