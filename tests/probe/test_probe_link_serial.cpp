// The probe link over the real serial path: the serial driver library on the simulated
// probe's pseudo-terminal, bytes paced at 19200 baud.

#include <gtest/gtest.h>

#include <QString>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "platform/ftd2xx/Ftd2xx.h"
#include "platform/ftd2xx/Ftd2xxSerial.h"
#include "probe/link/AnsiCodePage.h"
#include "probe/link/D2XXUnit2.h"
#include "probe/sim/SimulatedProbe.h"
#include "tests/common/AnsiBytes.h"
#include "tests/probe/StoppedOutput.h"

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;

// Runs whole transactions through the serial driver library to a simulated probe and compares the
// link's result with the probe's own record. The fixture owns the probe and binds a library on its
// path; a test may set a fault first, then calls D2XXTransaction. The link can return while the
// probe is still sending, so tests call WaitIdle before they compare with Commands() or Replies().
// Elapsed times show whether a time-out was waited out.
const std::string kCommand = "{ 99RDD}\r";

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The reply text as the bytes that were on the line.
std::string Bytes(const QString& text) {
  // Undoes the code page conversion of the link, so a reply can be compared byte for byte with
  // what the probe sent. A character without a byte fails the test but becomes '?', which keeps
  // the later bytes in their places.
  std::string bytes;
  for (const QChar c : text) {
    const auto byte = CharToAnsiByte(c);
    if (!byte) ADD_FAILURE() << "character without a byte: " << static_cast<int>(c.unicode());
    bytes.push_back(static_cast<char>(byte.value_or('?')));
  }
  return bytes;
}

class ProbeLinkSerialTest : public ::testing::Test {
 protected:
  // The probe is a member and so exists before SetUp asks for its path. TearDown unbinds the
  // library before the probe is destroyed.
  void SetUp() override { BindFtd2xx(MakeSerialFtd2xx(QString::fromStdString(probe_.Path()))); }
  void TearDown() override { BindFtd2xx(nullptr); }

  TSimulatedProbe probe_;
};

struct TWireCase {
  const char* name;
  TProbeFault fault;
  int faultBytes;
  std::int32_t result;
  std::size_t kept;  // leading bytes of what the probe sent that the reply keeps
  // The lower bound proves that a time-out was really waited for, the upper one that no further
  // wait was added.
  long long minMs;
  long long maxMs;
};

// The largest value of the type, which no real count of kept bytes reaches.
constexpr std::size_t kAll = std::string::npos;

class ProbeLinkWireTest : public ProbeLinkSerialTest,
                          public ::testing::WithParamInterface<TWireCase> {};

TEST_P(ProbeLinkWireTest, OneTransaction) {
  const TWireCase& c = GetParam();
  probe_.SetFault(c.fault, c.faultBytes);

  QString reply;
  const auto start = Clock::now();
  const std::int32_t result = D2XXTransaction(reply);
  // Taken before WaitIdle, so that the time covers the link alone and not the rest of the probe's
  // sending.
  const long long elapsed = MillisecondsSince(start);
  ASSERT_TRUE(probe_.WaitIdle(std::chrono::seconds(2)));

  EXPECT_EQ(result, c.result);
  EXPECT_GE(elapsed, c.minMs);
  EXPECT_LE(elapsed, c.maxMs);
  const auto commands = probe_.Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].bytes, kCommand);
  const auto replies = probe_.Replies();
  // A silent probe may have no reply on record, and an empty string then stands in for it.
  const std::string sent = replies.empty() ? std::string() : replies[0].bytes;
  EXPECT_EQ(Bytes(reply), c.kept == kAll ? sent : sent.substr(0, c.kept));
  if (c.result == 0) {
    EXPECT_EQ(sent.front(), '{');
    EXPECT_EQ(sent.back(), '\r');
  }
}

// At 10 bits a byte, 19200 baud carries 1920 bytes a second. The 40 bytes take about 21 ms, which
// with the 500 ms time-out makes 521 and clears the floor of 470. The 256 bytes take about 133 ms.
// A ceiling of 450 ms lies below one read time-out, so those cases fail if the link waits for one.
INSTANTIATE_TEST_SUITE_P(
    Faults, ProbeLinkWireTest,
    ::testing::Values(
        TWireCase{"WellFormed", TProbeFault::None, 0, 0, kAll, 0, 450},
        TWireCase{"ValuesNotNumbersAreFramedAlike", TProbeFault::NotNumber, 0, 0, kAll, 0, 450},
        // One read time-out of 500 ms.
        TWireCase{"Silent", TProbeFault::Silent, 0, kNoCompleteLine, 0, 450, 1500},
        TWireCase{"FirstByteNotBrace", TProbeFault::BadFirstByte, 0, kNoCompleteLine, 0, 0, 450},
        // 40 bytes at 19200 baud, then one read time-out.
        TWireCase{"CutAfter40", TProbeFault::CutOff, 40, kNoCompleteLine, 40, 470, 1500},
        TWireCase{"ThreeHundredWithoutCr", TProbeFault::NoCr, 0, kNoCompleteLine, 256, 0, 450},
        TWireCase{"UnpluggedMidLine", TProbeFault::Unplug, 40,
                  static_cast<std::int32_t>(FT_IO_ERROR), 40, 0, 450}),
    [](const ::testing::TestParamInfo<TWireCase>& info) { return std::string(info.param.name); });

TEST_F(ProbeLinkSerialTest, AbsentDeviceFailsToOpen) {
  BindFtd2xx(MakeSerialFtd2xx(QString::fromStdString(probe_.Path() + ".absent")));
  QString reply;
  EXPECT_EQ(D2XXTransaction(reply), static_cast<std::int32_t>(FT_DEVICE_NOT_FOUND));
  EXPECT_TRUE(reply.isEmpty());
  EXPECT_TRUE(probe_.Commands().empty());
}

TEST_F(ProbeLinkSerialTest, PlugBackReachesTheProbeByTheSamePath) {
  probe_.SetFault(TProbeFault::Unplug, 10);
  QString reply;
  EXPECT_EQ(D2XXTransaction(reply), static_cast<std::int32_t>(FT_IO_ERROR));
  ASSERT_TRUE(probe_.WaitIdle(std::chrono::seconds(2)));
  EXPECT_FALSE(probe_.IsPlugged());

  // The failed poll may have left its first bytes in the text, and reading a reply appends to what
  // is there.
  reply.clear();
  EXPECT_EQ(D2XXTransaction(reply), static_cast<std::int32_t>(FT_DEVICE_NOT_FOUND));
  EXPECT_TRUE(reply.isEmpty());

  probe_.PlugBack();
  reply.clear();
  EXPECT_EQ(D2XXTransaction(reply), 0);
  ASSERT_TRUE(probe_.WaitIdle(std::chrono::seconds(2)));
  // The last record is the one to compare, since the interrupted reply may be on record before it.
  EXPECT_EQ(Bytes(reply), probe_.Replies().back().bytes);
}

// Calls the steps of a transaction one by one, because the unplugging has to fall between the open
// and the send. The setup results are not checked; the send has to report the loss, with whatever
// failure code.
TEST_F(ProbeLinkSerialTest, DeviceGoneBeforeTheSendFailsTheSend) {
  ASSERT_EQ(D2XXOpen(), FT_OK);
  probe_.Unplug();
  const auto start = Clock::now();
  D2XXConfigure();
  D2XXSetTimeouts(500, 500);
  EXPECT_NE(D2XXSendRDD(), FT_OK);
  D2XXClose();
  EXPECT_LT(MillisecondsSince(start), 1500);
}

TEST_F(ProbeLinkSerialTest, StalledSendTimesOutAndIsNoSuccess) {
  // Stops the terminal's output before the transaction starts, so the command cannot leave and the
  // write has to time out.
  test::TStoppedOutput output(probe_.Path());
  ASSERT_TRUE(output.Stopped()) << "tcflow(TCOOFF): " << std::strerror(errno);

  QString reply;
  const auto start = Clock::now();
  const std::int32_t result = D2XXTransaction(reply);
  const long long elapsed = MillisecondsSince(start);
  EXPECT_EQ(result, static_cast<std::int32_t>(FT_WRITE_TIMEOUT));
  EXPECT_TRUE(reply.isEmpty()) << "no reply is read after a failed send";
  // The write waits out its 500 ms and no more (no read follows a failed send).
  EXPECT_GE(elapsed, 450);
  EXPECT_LE(elapsed, 1500);

  // Once the line runs again, the next poll goes through: the time-out left nothing behind.
  ASSERT_TRUE(output.Restart());
  reply.clear();
  EXPECT_EQ(D2XXTransaction(reply), 0);
  ASSERT_TRUE(probe_.WaitIdle(std::chrono::seconds(2)));
  const auto commands = probe_.Commands();
  // Exactly one command means that the bytes of the stalled write were dropped. Had they stayed
  // queued, the probe would have received them as well once the line ran again.
  ASSERT_EQ(commands.size(), 1u) << "the stalled command reached the probe";
  EXPECT_EQ(commands[0].bytes, kCommand);
  EXPECT_EQ(Bytes(reply), probe_.Replies().back().bytes);
}

TEST_F(ProbeLinkSerialTest, TransactionsFromWorkerThreadsOneAfterAnother) {
  // As the poll worker runs them: a fresh thread without event loop for every transaction.
  std::vector<QString> replies;
  for (int poll = 0; poll < 3; ++poll) {
    QString reply;
    // Neither success nor kNoCompleteLine, so a worker that never stored its result is noticed.
    std::int32_t result = -2;
    std::unique_ptr<QThread> worker(QThread::create([&] { result = D2XXTransaction(reply); }));
    worker->start();
    // The worker writes to reply and result by reference, so both are read only after it has
    // finished.
    ASSERT_TRUE(worker->wait(5000));
    EXPECT_EQ(result, 0);
    replies.push_back(reply);
  }
  ASSERT_TRUE(probe_.WaitIdle(std::chrono::seconds(2)));
  const auto sent = probe_.Replies();
  ASSERT_EQ(sent.size(), 3u);
  // Replies are compared in order, which also shows that no bytes of one poll run over into the
  // next.
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(Bytes(replies[i]), sent[i].bytes);
  EXPECT_NE(replies[0], replies[1]);  // the probe's values move on
  EXPECT_EQ(probe_.Commands().size(), 3u);
}

}  // namespace
}  // namespace vx
