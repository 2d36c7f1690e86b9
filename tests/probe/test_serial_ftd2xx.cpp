// The driver library over the kernel's serial ports, on the simulated probe's pseudo-terminal.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "platform/ftd2xx/Ftd2xx.h"
#include "platform/ftd2xx/Ftd2xxSerial.h"
#include "probe/sim/SimulatedProbe.h"
#include "tests/probe/StoppedOutput.h"

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;

// Calls the FT_ functions directly on a simulated probe's terminal and checks their status codes,
// counts and waiting times, without the probe link in between. The fixture binds a serial library
// on the probe's path, and the functions work on whatever library is bound. A test opens device 0,
// uses the handle and closes it. Two tests need no probe: one orders a list of ports, the other
// calls the functions with no library bound.
long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(FtdiDeviceListTest, FtdiAdaptersOnlyInOrderOfLocation) {
  struct TCase {
    const char* name;
    // A port's second field is its USB vendor number; ports without one, such as the built-in
    // ttyS0, carry nullopt.
    std::vector<TSerialPortEntry> ports;
    QStringList devices;
  };
  // The last case tells numeric order from text order: as text, ttyUSB10 would come before
  // ttyUSB2. The input is out of order too, so the list cannot simply keep the order it was given.
  const TCase cases[] = {
      {"none attached", {}, {}},
      {"no FTDI among them", {{"/dev/ttyS0", std::nullopt}, {"/dev/ttyACM0", 0x2341}}, {}},
      {"numbers by value, others left out",
       {{"/dev/ttyUSB10", 0x0403},
        {"/dev/ttyACM0", 0x2341},
        {"/dev/ttyUSB2", 0x0403},
        {"/dev/ttyS0", std::nullopt},
        {"/dev/ttyUSB0", 0x0403}},
       {"/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB10"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FtdiDeviceList(c.ports), c.devices);
  }
}

class SerialFtd2xxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = MakeSerialFtd2xx(QString::fromStdString(probe_.Path()));
    BindFtd2xx(library_);
  }
  void TearDown() override { BindFtd2xx(nullptr); }

  TSimulatedProbe probe_;
  std::shared_ptr<IFtd2xx> library_;
};

TEST_F(SerialFtd2xxTest, ReadWaitsAtMostItsTimeOut) {
  // A silent probe sends nothing, so the reads below can end only by their time-out.
  probe_.SetFault(TProbeFault::Silent);
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(FT_Open(0, &handle), FT_OK);
  struct TCase {
    ULONG readMs;
    long long minMs;
    long long maxMs;
  };
  // A time-out of 0 must return at once, and one of 150 ms must really be waited for. The floor of
  // 140 leaves a little room for timer rounding, the ceilings leave room for a busy machine.
  for (const TCase c : {TCase{0, 0, 100}, TCase{150, 140, 800}}) {
    SCOPED_TRACE(c.readMs);
    ASSERT_EQ(FT_SetTimeouts(handle, c.readMs, 500), FT_OK);
    char byte = 0;
    // Starts at a value the read cannot produce, so the 0 checked below must have been written by
    // the library.
    DWORD returned = 99;
    const auto start = Clock::now();
    // A time-out is reported as FT_OK with a count of 0. A caller that looks only at the status
    // would take it for a byte.
    EXPECT_EQ(FT_Read(handle, &byte, 1, &returned), FT_OK);
    const long long elapsed = MillisecondsSince(start);
    EXPECT_EQ(returned, 0u);
    EXPECT_GE(elapsed, c.minMs);
    EXPECT_LE(elapsed, c.maxMs);
  }
  EXPECT_EQ(FT_Close(handle), FT_OK);
}

TEST_F(SerialFtd2xxTest, ReadOfSeveralBytesTakesWhatArrives) {
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(FT_Open(0, &handle), FT_OK);
  ASSERT_EQ(FT_SetTimeouts(handle, 500, 500), FT_OK);
  DWORD written = 0;
  ASSERT_EQ(FT_Write(handle, "{ 99RDD}\r", 9, &written), FT_OK);
  EXPECT_EQ(written, 9u);
  char buffer[20] = {};
  DWORD returned = 0;
  // The read goes on gathering bytes until the buffer is full or the time-out passes. The reply is
  // at least 20 bytes long, so a full buffer is expected and what follows stays unread.
  EXPECT_EQ(FT_Read(handle, buffer, sizeof buffer, &returned), FT_OK);
  ASSERT_EQ(returned, sizeof buffer);
  ASSERT_TRUE(probe_.WaitIdle(std::chrono::seconds(2)));
  EXPECT_EQ(std::string(buffer, sizeof buffer), probe_.Replies().at(0).bytes.substr(0, 20));
  EXPECT_EQ(FT_Close(handle), FT_OK);
}

TEST_F(SerialFtd2xxTest, WriteIntoAStoppedLineTimesOutAndCountsNothingSent) {
  // Stops the output before the device is opened and holds it to the end of the test, so the write
  // cannot finish.
  test::TStoppedOutput output(probe_.Path());
  ASSERT_TRUE(output.Stopped()) << "tcflow(TCOOFF): " << std::strerror(errno);
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(FT_Open(0, &handle), FT_OK);
  // The two time-outs differ so that the elapsed time shows which one the write obeys: about 150
  // ms, not 500.
  ASSERT_EQ(FT_SetTimeouts(handle, 500, 150), FT_OK);
  DWORD written = 99;
  const auto start = Clock::now();
  EXPECT_EQ(FT_Write(handle, "{ 99RDD}\r", 9, &written), FT_WRITE_TIMEOUT);
  const long long elapsed = MillisecondsSince(start);
  // Bytes that were taken but never left do not count as written, so a caller cannot mistake the
  // stalled command for a sent one.
  EXPECT_EQ(written, 0u);
  EXPECT_GE(elapsed, 140);
  EXPECT_LE(elapsed, 1000);
  EXPECT_EQ(FT_Close(handle), FT_OK);
  EXPECT_TRUE(probe_.Commands().empty());
}

TEST_F(SerialFtd2xxTest, UnknownOrClosedHandleIsRefused) {
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(FT_Open(0, &handle), FT_OK);
  ASSERT_EQ(FT_Close(handle), FT_OK);
  int foreign = 0;
  // A handle just closed, the address of an unrelated variable, and null. The first two look like
  // real handles, so the library has to compare the value with the handles it has open rather than
  // follow the pointer.
  for (const FT_HANDLE bad : {handle, static_cast<FT_HANDLE>(&foreign), FT_HANDLE{}}) {
    char byte = 0;
    DWORD count = 0;
    EXPECT_EQ(FT_Purge(bad, 3), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_ResetDevice(bad), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_SetBaudRate(bad, 19200), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_SetDataCharacteristics(bad, 8, 0, 0), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_SetFlowControl(bad, 0, 0x11, 0x13), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_SetTimeouts(bad, 500, 500), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Write(bad, &byte, 1, &count), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Read(bad, &byte, 1, &count), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Close(bad), FT_INVALID_HANDLE);
  }
}

TEST_F(SerialFtd2xxTest, LineSettingsOutsideTheLibrarysCodesAreRefused) {
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(FT_Open(0, &handle), FT_OK);
  struct TCase {
    const char* name;
    // The lambdas take the handle by reference and run in the loop below, while the device is
    // still open.
    std::function<FT_STATUS()> call;
    FT_STATUS status;
  };
  // Accepted values stand beside refused ones, so a library that refused everything would fail as
  // well. Purge mask 3 holds both known bits and 4 lies outside them. The XON/XOFF mode is refused
  // here because of its characters: 0x01 and 0x02 instead of the usual 0x11 and 0x13.
  const TCase cases[] = {
      {"purge both", [&] { return FT_Purge(handle, 3); }, FT_OK},
      {"purge unknown bit", [&] { return FT_Purge(handle, 4); }, FT_INVALID_PARAMETER},
      {"19200 baud", [&] { return FT_SetBaudRate(handle, 19200); }, FT_OK},
      {"0 baud", [&] { return FT_SetBaudRate(handle, 0); }, FT_INVALID_PARAMETER},
      {"8-N-1", [&] { return FT_SetDataCharacteristics(handle, 8, 0, 0); }, FT_OK},
      {"9 data bits", [&] { return FT_SetDataCharacteristics(handle, 9, 0, 0); },
       FT_INVALID_PARAMETER},
      {"stop-bits code 1", [&] { return FT_SetDataCharacteristics(handle, 8, 1, 0); },
       FT_INVALID_PARAMETER},
      {"parity code 5", [&] { return FT_SetDataCharacteristics(handle, 8, 0, 5); },
       FT_INVALID_PARAMETER},
      {"no flow control", [&] { return FT_SetFlowControl(handle, 0, 0x11, 0x13); }, FT_OK},
      {"unknown flow mode", [&] { return FT_SetFlowControl(handle, 0x0200, 0x11, 0x13); },
       FT_INVALID_PARAMETER},
      {"XON/XOFF with other characters",
       [&] { return FT_SetFlowControl(handle, 0x0400, 0x01, 0x02); }, FT_INVALID_PARAMETER},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.status);
  }
  // The refusals must leave the handle usable, so closing it still succeeds.
  EXPECT_EQ(FT_Close(handle), FT_OK);
}

TEST_F(SerialFtd2xxTest, DeviceInUseIsNotOpenedTwice) {
  FT_HANDLE first = nullptr;
  FT_HANDLE second = nullptr;
  ASSERT_EQ(FT_Open(0, &first), FT_OK);
  // Any failure code will do here; what counts is that the second open does not succeed.
  EXPECT_NE(FT_Open(0, &second), FT_OK);
  EXPECT_EQ(FT_Close(first), FT_OK);
  // Closing the first handle has to free the device, or this open would fail as the one before
  // did.
  ASSERT_EQ(FT_Open(0, &second), FT_OK);
  EXPECT_EQ(FT_Close(second), FT_OK);
}

TEST_F(SerialFtd2xxTest, AbsentDeviceIsNotFound) {
  FT_HANDLE handle = nullptr;
  EXPECT_EQ(FT_Open(1, &handle), FT_DEVICE_NOT_FOUND);  // the override is the whole list
  EXPECT_EQ(FT_Open(-1, &handle), FT_DEVICE_NOT_FOUND);
  // With nowhere to put the handle, the call is refused as a bad parameter although the device is
  // there.
  EXPECT_EQ(FT_Open(0, nullptr), FT_INVALID_PARAMETER);
  probe_.Unplug();
  // The library is still the same one: it has to notice at the open that its device has gone.
  EXPECT_EQ(FT_Open(0, &handle), FT_DEVICE_NOT_FOUND);
  BindFtd2xx(MakeSerialFtd2xx(QStringLiteral("/dev/null")));  // not a serial port
  // The path exists, so this failure comes from the kind of device and not from a missing one. The
  // exact code is left open.
  EXPECT_NE(FT_Open(0, &handle), FT_OK);
}

TEST(UnboundFtd2xxTest, EveryCallFailsQuietly) {
  BindFtd2xx(nullptr);
  // Null is a handle that a bound library refuses with FT_INVALID_HANDLE. Getting
  // FT_LIBRARY_NOT_BOUND instead shows that the missing library is noticed before the handle is
  // looked at.
  FT_HANDLE handle = nullptr;
  char byte = 0;
  DWORD count = 0;
  EXPECT_EQ(FT_Open(0, &handle), FT_LIBRARY_NOT_BOUND);
  EXPECT_EQ(FT_Write(handle, &byte, 1, &count), FT_LIBRARY_NOT_BOUND);
  EXPECT_EQ(FT_Read(handle, &byte, 1, &count), FT_LIBRARY_NOT_BOUND);
  EXPECT_EQ(FT_Close(handle), FT_LIBRARY_NOT_BOUND);
}

}  // namespace
}  // namespace vx
