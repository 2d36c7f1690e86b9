#include <gtest/gtest.h>
#include <unistd.h>

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <semaphore>
#include <thread>

#include "app/ProgramEnd.h"
#include "cycle/HandOverGate.h"
#include "cycle/ReadHC2.h"
#include "platform/ftd2xx/Ftd2xx.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

constexpr int kTouchedADestroyedStatic = 70;

// Made before, and so destroyed after, every other static object of the program: its
// destructor plays the slow line whose bytes arrive only once the program is on its way out.
struct TLateLine {
  std::binary_semaphore bytesArrive{0};
  std::atomic<bool> armed{false};
  std::atomic<bool> libraryGone{false};
  std::atomic<bool> workerDone{false};
  ~TLateLine() {
    if (!armed) return;
    bytesArrive.release();
    for (int i = 0; i < 300 && !workerDone; ++i) std::this_thread::sleep_for(10ms);
  }
};
__attribute__((init_priority(101))) TLateLine lateLine;

// A bound library that notes its own destruction, which happens when the binding's static
// storage is destroyed.
class TNotingLibrary : public IFtd2xx {
 public:
  ~TNotingLibrary() override { lateLine.libraryGone = true; }
  FT_STATUS Open(int, FT_HANDLE*) override { return FT_OK; }
  FT_STATUS Close(FT_HANDLE) override { return FT_OK; }
  FT_STATUS Purge(FT_HANDLE, ULONG) override { return FT_OK; }
  FT_STATUS ResetDevice(FT_HANDLE) override { return FT_OK; }
  FT_STATUS SetBaudRate(FT_HANDLE, ULONG) override { return FT_OK; }
  FT_STATUS SetDataCharacteristics(FT_HANDLE, UCHAR, UCHAR, UCHAR) override { return FT_OK; }
  FT_STATUS SetFlowControl(FT_HANDLE, USHORT, UCHAR, UCHAR) override { return FT_OK; }
  FT_STATUS SetTimeouts(FT_HANDLE, ULONG, ULONG) override { return FT_OK; }
  FT_STATUS Write(FT_HANDLE, const void*, DWORD, DWORD*) override { return FT_OK; }
  FT_STATUS Read(FT_HANDLE, void*, DWORD, DWORD*) override { return FT_OK; }
};

// What main does after the shutdown wait gave up on a worker stuck in its transaction.
[[noreturn]] void ExitWithAnAbandonedWorker() {
  BindFtd2xx(std::make_shared<TNotingLibrary>());
  std::atomic<bool> inside{false};
  QObject owner;
  const auto gate = THandOverGate::Open(&owner, [](const QString&) {});
  lateLine.armed = true;
  TReadHC2::Create(gate, [&inside] {
    inside = true;
    lateLine.bytesArrive.acquire();
    // The transaction goes on with the next call into the library.
    if (lateLine.libraryGone) ::_exit(kTouchedADestroyedStatic);
    FT_Purge(nullptr, FT_PURGE_RX);
    lateLine.workerDone = true;
    return QString();
  });
  while (!inside) std::this_thread::sleep_for(1ms);
  gate->Close();
  std::exit(EndProgram(0));
}

TEST(ProgramEndDeathTest, AnAbandonedWorkerNeverMeetsDestroyedStatics) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithAnAbandonedWorker(), ::testing::ExitedWithCode(0), "");
}

constexpr int kNormalExitWithAWorker = 71;

// Destroyed with the program's statics: reached only by the normal exit.
struct TExitWitness {
  std::atomic<bool> armed{false};
  ~TExitWitness() {
    if (armed) ::_exit(kNormalExitWithAWorker);
  }
};
__attribute__((init_priority(102))) TExitWitness exitWitness;

// A worker that has released HC2Busy but whose thread object still exists (its deletion waits
// for an event loop that no longer runs): the toolkit's thread data is still in use by it, so
// the normal exit, which destroys the application object and the statics, must not be taken.
[[noreturn]] void EndWithAWorkerStillFinishing() {
  auto owner = std::make_unique<QObject>();
  auto gate = THandOverGate::Open(owner.get(), [](const QString&) {});
  const std::weak_ptr<const void> trace = gate;
  TReadHC2::Create(std::move(gate), [] { return QString(); });
  owner.reset();  // the window is gone; its side of the gate with it
  for (int i = 0; i < 500 && !HC2Busy.test(); ++i) std::this_thread::sleep_for(1ms);
  while (HC2Busy.test()) std::this_thread::sleep_for(1ms);
  exitWitness.armed = true;
  std::exit(EndProgram(0, trace));
}

TEST(ProgramEndDeathTest, AWorkerThatStillExistsKeepsTheEndFromTheNormalExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(EndWithAWorkerStillFinishing(), ::testing::ExitedWithCode(0), "");
}

TEST(ProgramEnd, WithoutAWorkerObjectTheStatusIsReturned) {
  std::weak_ptr<const void> trace;
  {
    QObject owner;
    trace = THandOverGate::Open(&owner, [](const QString&) {});
  }
  EXPECT_TRUE(trace.expired());
  EXPECT_EQ(EndProgram(3, trace), 3);
}

TEST(ProgramEnd, WithoutABusyWorkerTheStatusIsReturned) {
  ASSERT_FALSE(HC2Busy.test());
  EXPECT_EQ(EndProgram(3), 3);
}

}  // namespace
}  // namespace vx::test
