// The probe link against a recording fake of the driver library: the exact calls, their
// arguments and their order, and how the reply line is framed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>

#include "platform/ftd2xx/Ftd2xx.h"
#include "probe/link/AnsiCodePage.h"
#include "probe/link/D2XXUnit2.h"
#include "tests/common/AnsiBytes.h"

namespace vx {
namespace {

// The poll's result beside the library's own status codes (0 and up): a line that did not come.
static_assert(kNoCompleteLine == -1);

using ::testing::_;
using ::testing::DoAll;
using ::testing::InSequence;
using ::testing::NotNull;
using ::testing::Return;
using ::testing::SetArgPointee;
using ::testing::StrictMock;

// Checks every driver call the probe link makes, and the text it builds, against a mocked driver
// library. A test binds the mock with BindFtd2xx, runs D2XXTransaction or D2XXReadReply, and
// unbinds it afterwards, because the binding is shared by all the link's functions. The mocked
// Read takes its bytes from a TLineScript, one for each call, and the link collects them into a
// QString. The remaining tests cover the link with no library bound and the table that turns bytes
// into characters and back.
class MockFtd2xx : public IFtd2xx {
 public:
  MOCK_METHOD(FT_STATUS, Open, (int deviceNumber, FT_HANDLE* handle), (override));
  MOCK_METHOD(FT_STATUS, Close, (FT_HANDLE handle), (override));
  MOCK_METHOD(FT_STATUS, Purge, (FT_HANDLE handle, ULONG mask), (override));
  MOCK_METHOD(FT_STATUS, ResetDevice, (FT_HANDLE handle), (override));
  MOCK_METHOD(FT_STATUS, SetBaudRate, (FT_HANDLE handle, ULONG baudRate), (override));
  MOCK_METHOD(FT_STATUS, SetDataCharacteristics,
              (FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits, UCHAR parity), (override));
  MOCK_METHOD(FT_STATUS, SetFlowControl, (FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff),
              (override));
  MOCK_METHOD(FT_STATUS, SetTimeouts, (FT_HANDLE handle, ULONG readMs, ULONG writeMs), (override));
  MOCK_METHOD(FT_STATUS, Write, (FT_HANDLE handle, const void* buffer, DWORD count, DWORD* written),
              (override));
  MOCK_METHOD(FT_STATUS, Read, (FT_HANDLE handle, void* buffer, DWORD count, DWORD* returned),
              (override));
};

// What the probe puts on the line, one byte per read call; after the last byte the next read
// gives `afterLine`: FT_OK with no byte is the read time-out passing.
class TLineScript {
 public:
  TLineScript(std::string line, FT_STATUS afterLine)
      : line_(std::move(line)), afterLine_(afterLine) {}

  // The count is cleared first, so the end of the script looks like a read that brought nothing,
  // and only the status tells a time-out from a failure. The position moves on a delivered byte
  // alone, so further reads past the end keep giving afterLine_.
  FT_STATUS Read(void* buffer, DWORD* returned) {
    *returned = 0;
    if (next_ >= line_.size()) return afterLine_;
    *static_cast<char*>(buffer) = line_[next_++];
    *returned = 1;
    return FT_OK;
  }

 private:
  std::string line_;
  FT_STATUS afterLine_;
  std::size_t next_ = 0;
};

// Only the address of this variable is used. It is a handle that is not null and equals no other
// object's, so the matchers on kHandle prove that the link passes on what Open gave it.
int handleTarget = 0;
const FT_HANDLE kHandle = &handleTarget;

struct TLinkCase {
  const char* name;
  FT_STATUS openStatus;
  FT_STATUS setupStatus;  // what purge, reset, line settings and time-outs return
  FT_STATUS writeStatus;
  std::string line;
  FT_STATUS afterLine;
  // Exact number of Read calls, with the one that brings no byte counted too: 40 bytes and then a
  // time-out make 41.
  int reads;
  std::int32_t result;
  // Holds text in failed cases as well, since the bytes read before a time-out or an error stay in
  // the reply.
  std::string reply;  // ASCII
};

std::string Repeat(char c, std::size_t n) {
  return std::string(n, c);
}

const std::string kLine = "{ 45.20;%RH;23.10;\r";
// A brace and 39 letters make 40 bytes with no carriage return, so the script runs out before the
// line is complete.
const std::string k40 = "{" + Repeat('a', 39);

class D2XXTransactionTest : public ::testing::TestWithParam<TLinkCase> {
 protected:
  void TearDown() override { BindFtd2xx(nullptr); }
};

TEST_P(D2XXTransactionTest, MakesExactlyTheCallsOfOneTransaction) {
  const TLinkCase& c = GetParam();
  // StrictMock turns a call without an expectation into a failure. That is how the cases prove
  // what is not called, such as a Read after a failed Write.
  auto fake = std::make_shared<StrictMock<MockFtd2xx>>();
  BindFtd2xx(fake);
  TLineScript probe(c.line, c.afterLine);
  std::string written;

  {
    // Chains the expectations made in this block, so the calls must come in the order written
    // here.
    InSequence order;
    // The handle is filled in even when the status is a failure. The link must then go by the
    // status: no further call is expected, not even Close.
    EXPECT_CALL(*fake, Open(0, NotNull()))
        .WillOnce(DoAll(SetArgPointee<1>(kHandle), Return(c.openStatus)));
    if (c.openStatus == FT_OK) {
      // The six setup calls all return the same status. With FT_IO_ERROR here the transaction
      // still has to go on to the Write and succeed, as SetupFailuresGoUnnoticed shows.
      EXPECT_CALL(*fake, Purge(kHandle, 3)).WillOnce(Return(c.setupStatus));
      EXPECT_CALL(*fake, ResetDevice(kHandle)).WillOnce(Return(c.setupStatus));
      EXPECT_CALL(*fake, SetBaudRate(kHandle, 19200)).WillOnce(Return(c.setupStatus));
      EXPECT_CALL(*fake, SetDataCharacteristics(kHandle, 8, 0, 0)).WillOnce(Return(c.setupStatus));
      EXPECT_CALL(*fake, SetFlowControl(kHandle, 0, 0x11, 0x13)).WillOnce(Return(c.setupStatus));
      EXPECT_CALL(*fake, SetTimeouts(kHandle, 500, 500)).WillOnce(Return(c.setupStatus));
      EXPECT_CALL(*fake, Write(kHandle, NotNull(), 9, NotNull()))
          .WillOnce([&](FT_HANDLE, const void* buffer, DWORD count, DWORD* out) {
            // Copied while the call runs, because the buffer belongs to the caller and need not
            // outlive the call.
            written.assign(static_cast<const char*>(buffer), count);
            *out = c.writeStatus == FT_OK ? count : 0;
            return c.writeStatus;
          });
      // With reads at 0 no expectation is set, and the strict mock then rejects the first Read.
      if (c.reads > 0) {
        EXPECT_CALL(*fake, Read(kHandle, NotNull(), 1, NotNull()))
            .Times(c.reads)
            .WillRepeatedly([&](FT_HANDLE, void* buffer, DWORD, DWORD* returned) {
              return probe.Read(buffer, returned);
            });
      }
      // Expected after every successful Open, also when the write or a read failed, so that the
      // handle is not left open.
      EXPECT_CALL(*fake, Close(kHandle)).WillOnce(Return(FT_OK));
    }
  }

  QString reply;
  const std::int32_t result = D2XXTransaction(reply);

  EXPECT_EQ(result, c.result);
  EXPECT_EQ(reply, QString::fromLatin1(c.reply.data(), static_cast<qsizetype>(c.reply.size())));
  if (c.openStatus == FT_OK) {
    // The nine bytes of "{ 99RDD}" and a carriage return, spelled out so that the check does not
    // depend on the source's character set.
    EXPECT_EQ(written, std::string("\x7B\x20\x39\x39\x52\x44\x44\x7D\x0D"));
  }
}

// A first byte other than the brace ends the reading after one call and leaves the reply empty.
// The limit is 256 bytes: a brace, 254 letters and the carriage return just fit and give 0, while
// with 255 letters the carriage return would be byte 257, is not read, and the result is
// kNoCompleteLine.
INSTANTIATE_TEST_SUITE_P(
    Cases, D2XXTransactionTest,
    ::testing::Values(
        TLinkCase{"NoAdapter", FT_DEVICE_NOT_FOUND, FT_OK, FT_OK, "", FT_OK, 0, FT_DEVICE_NOT_FOUND,
                  ""},
        TLinkCase{"SilentProbe", FT_OK, FT_OK, FT_OK, "", FT_OK, 1, kNoCompleteLine, ""},
        TLinkCase{"FirstByteLineFeed", FT_OK, FT_OK, FT_OK, "\n" + kLine, FT_OK, 1, kNoCompleteLine,
                  ""},
        TLinkCase{"FirstByteSpace", FT_OK, FT_OK, FT_OK, " " + kLine, FT_OK, 1, kNoCompleteLine,
                  ""},
        TLinkCase{"FirstByteNul", FT_OK, FT_OK, FT_OK, std::string(1, '\0') + kLine, FT_OK, 1,
                  kNoCompleteLine, ""},
        TLinkCase{"WellFormedNothingReadAfterCr", FT_OK, FT_OK, FT_OK, kLine + "{ 99;\r", FT_OK,
                  static_cast<int>(kLine.size()), 0, kLine},
        TLinkCase{"SetupFailuresGoUnnoticed", FT_OK, FT_IO_ERROR, FT_OK, kLine, FT_OK,
                  static_cast<int>(kLine.size()), 0, kLine},
        TLinkCase{"Exactly256EndingInCr", FT_OK, FT_OK, FT_OK, "{" + Repeat('x', 254) + "\r", FT_OK,
                  256, 0, "{" + Repeat('x', 254) + "\r"},
        TLinkCase{"ThreeHundredWithoutCr", FT_OK, FT_OK, FT_OK, "{" + Repeat('y', 299), FT_OK, 256,
                  kNoCompleteLine, "{" + Repeat('y', 255)},
        TLinkCase{"CrAfter256IsNotRead", FT_OK, FT_OK, FT_OK, "{" + Repeat('z', 255) + "\r", FT_OK,
                  256, kNoCompleteLine, "{" + Repeat('z', 255)},
        TLinkCase{"CutAfter40Bytes", FT_OK, FT_OK, FT_OK, k40, FT_OK, 41, kNoCompleteLine, k40},
        TLinkCase{"ReadFailsMidLine", FT_OK, FT_OK, FT_OK, k40, FT_IO_ERROR, 41, FT_IO_ERROR, k40},
        TLinkCase{"WriteFails", FT_OK, FT_OK, FT_IO_ERROR, kLine, FT_OK, 0, FT_IO_ERROR, ""}),
    [](const ::testing::TestParamInfo<TLinkCase>& info) { return std::string(info.param.name); });

TEST(D2XXReadReplyTest, AppendsToTheTextItIsGiven) {
  auto fake = std::make_shared<StrictMock<MockFtd2xx>>();
  BindFtd2xx(fake);
  TLineScript probe("{1;\r", FT_OK);
  // D2XXReadReply reads from this shared handle, which D2XXOpen is not called here to set.
  FtHandle = kHandle;
  EXPECT_CALL(*fake, Read(kHandle, NotNull(), 1, NotNull()))
      .Times(4)
      .WillRepeatedly([&](FT_HANDLE, void* buffer, DWORD, DWORD* returned) {
        return probe.Read(buffer, returned);
      });

  QString reply = QStringLiteral("kept");
  EXPECT_EQ(D2XXReadReply(reply), 0);
  EXPECT_EQ(reply, QStringLiteral("kept{1;\r"));
  BindFtd2xx(nullptr);
}

TEST(D2XXReadReplyTest, HighBytesBecomeCodePageCharacters) {
  auto fake = std::make_shared<StrictMock<MockFtd2xx>>();
  BindFtd2xx(fake);
  // The literal is split after \xB0 because a hex escape takes in every hex digit that follows,
  // and the C would become part of it. The script has 11 bytes, hence 11 reads.
  TLineScript probe(
      "{23.1;\xB0"
      "C;\x80\r",
      FT_OK);
  FtHandle = kHandle;
  EXPECT_CALL(*fake, Read(kHandle, NotNull(), 1, NotNull()))
      .Times(11)
      .WillRepeatedly([&](FT_HANDLE, void* buffer, DWORD, DWORD* returned) {
        return probe.Read(buffer, returned);
      });

  QString reply;
  EXPECT_EQ(D2XXReadReply(reply), 0);
  EXPECT_EQ(reply, QStringLiteral("{23.1;°C;€\r"));
  BindFtd2xx(nullptr);
}

TEST(D2XXTransactionUnboundTest, MissingLibraryFailsWithoutACall) {
  BindFtd2xx(nullptr);
  QString reply;
  // The driver status is cast to the signed type the transaction returns, so both sides compare as
  // the same type.
  EXPECT_EQ(D2XXTransaction(reply), static_cast<std::int32_t>(FT_LIBRARY_NOT_BOUND));
  EXPECT_TRUE(reply.isEmpty());
}

TEST(AnsiCodePageTest, FixedWindows1252Table) {
  struct TPoint {
    std::uint8_t byte;
    char16_t character;
  };
  // The points sit at the edges of the ranges. Below 0x80 and from 0xA0 a byte is its own code
  // point; between them the table decides, and 0x81, which has no character there, maps to the
  // control code of the same value.
  const TPoint points[] = {{0x00, u'\0'},     {0x41, u'A'},      {0x7F, u'\u007F'},
                           {0x80, u'\u20AC'}, {0x81, u'\u0081'}, {0x8A, u'\u0160'},
                           {0x92, u'\u2019'}, {0x9F, u'\u0178'}, {0xA0, u'\u00A0'},
                           {0xB0, u'\u00B0'}, {0xFF, u'\u00FF'}};
  for (const TPoint& p : points) {
    SCOPED_TRACE(static_cast<int>(p.byte));
    EXPECT_EQ(AnsiByteToChar(p.byte), QChar(p.character));
    EXPECT_EQ(CharToAnsiByte(QChar(p.character)), std::optional<std::uint8_t>(p.byte));
  }
  // The round trip over all 256 values also proves that no two bytes share a character.
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    EXPECT_EQ(CharToAnsiByte(AnsiByteToChar(b)), std::optional<std::uint8_t>(b)) << byte;
  }
  EXPECT_EQ(CharToAnsiByte(QChar(u'\u2103')), std::nullopt);  // ℃ has no byte
  // The first code point past one byte: a conversion that merely cut off the high part would give
  // 0x00 here.
  EXPECT_EQ(CharToAnsiByte(QChar(u'\u0100')), std::nullopt);
}

}  // namespace
}  // namespace vx
