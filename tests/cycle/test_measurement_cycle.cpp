// The measurement cycle with no window at all: two cycles on two simulated probes in one
// process, and how a poll's transaction ended crossing the road to the probe watch.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <semaphore>
#include <set>
#include <vector>

#include "cycle/MeasurementCycle.h"
#include "cycle/ProbeChannel.h"
#include "platform/ftd2xx/Ftd2xxSerial.h"
#include "probe/sim/SimulatedProbe.h"
#include "status/ProbeWatch.h"

namespace vx {
namespace {

constexpr int kDeadlineMs = 15'000;  // a poll takes some 60 ms; a loaded machine far longer

template <typename Pred>
bool PumpUntil(Pred done) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > kDeadlineMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The serial library over one simulated probe, watched: every call must use a handle that this
// library's own Open gave out and that is not closed yet. Its Open can be held, to keep a poll
// (and its busy flag) out for as long as a test needs.
class TWatchedLibrary final : public IFtd2xx {
 public:
  explicit TWatchedLibrary(const std::string& path)
      : inner_(MakeSerialFtd2xx(QString::fromStdString(path))) {}

  void Hold() { held_ = true; }
  void Release() {
    held_ = false;
    release_.release();
  }
  void DenyPermission(bool deny) { deny_ = deny; }
  int Opens() const { return opens_; }
  int ForeignCalls() const { return foreign_; }

  FT_STATUS Open(int deviceNumber, FT_HANDLE* handle) override {
    if (held_) release_.acquire();
    if (deny_) return FT_PERMISSION_DENIED;
    const FT_STATUS status = inner_->Open(deviceNumber, handle);
    if (status == FT_OK) {
      const std::scoped_lock lock(mutex_);
      open_.insert(*handle);
      ++opens_;
    }
    return status;
  }
  FT_STATUS Close(FT_HANDLE handle) override {
    Check(handle);
    {
      const std::scoped_lock lock(mutex_);
      open_.erase(handle);
    }
    return inner_->Close(handle);
  }
  FT_STATUS Purge(FT_HANDLE handle, ULONG mask) override {
    Check(handle);
    return inner_->Purge(handle, mask);
  }
  FT_STATUS ResetDevice(FT_HANDLE handle) override {
    Check(handle);
    return inner_->ResetDevice(handle);
  }
  FT_STATUS SetBaudRate(FT_HANDLE handle, ULONG baudRate) override {
    Check(handle);
    return inner_->SetBaudRate(handle, baudRate);
  }
  FT_STATUS SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                   UCHAR parity) override {
    Check(handle);
    return inner_->SetDataCharacteristics(handle, wordLength, stopBits, parity);
  }
  FT_STATUS SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) override {
    Check(handle);
    return inner_->SetFlowControl(handle, mode, xon, xoff);
  }
  FT_STATUS SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) override {
    Check(handle);
    return inner_->SetTimeouts(handle, readMs, writeMs);
  }
  FT_STATUS Write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* written) override {
    Check(handle);
    return inner_->Write(handle, buffer, count, written);
  }
  FT_STATUS Read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* returned) override {
    Check(handle);
    return inner_->Read(handle, buffer, count, returned);
  }

 private:
  void Check(FT_HANDLE handle) {
    const std::scoped_lock lock(mutex_);
    if (open_.count(handle) == 0) ++foreign_;
  }

  std::shared_ptr<IFtd2xx> inner_;
  std::atomic<bool> held_{false};
  std::atomic<bool> deny_{false};
  std::binary_semaphore release_{0};
  std::mutex mutex_;
  std::set<FT_HANDLE> open_;
  std::atomic<int> opens_{0};
  std::atomic<int> foreign_{0};
};

class TPolls final : public ISampleListener {
 public:
  void PollAnswered(const TPollAnswered& poll) override { Heard.push_back(poll); }
  std::vector<TPollAnswered> Heard;
};

TSimulatedProbeOptions Probe(TClimate climate, std::uint64_t seed) {
  TSimulatedProbeOptions options;
  options.seed = seed;
  options.climate = climate;
  return options;
}

// Probe A stands in a room (temperatures above zero), probe B in a cold store (below zero).
class TwoCycles : public ::testing::Test {
 protected:
  void SetUp() override {
    BindFtd2xx(libraryA_);  // the first probe's library is the one bound at start
    roadA_.Add(pollsA_);
    roadB_.Add(pollsB_);
    cycleA_ = std::make_unique<TMeasurementCycle>(Environment(channelA_, roadA_));
    cycleB_ = std::make_unique<TMeasurementCycle>(Environment(channelB_, roadB_));
    cycleA_->InitHistory();
    cycleB_->InitHistory();
  }
  void TearDown() override {
    libraryA_->Release();
    cycleA_.reset();
    cycleB_.reset();
    BindFtd2xx(nullptr);
  }
  static TCycleEnvironment Environment(TProbeChannel& channel, const TSampleRoad& road) {
    TCycleEnvironment environment;
    environment.Channel = &channel;
    environment.Samples = &road;
    return environment;
  }

  TSimulatedProbe probeA_{Probe(TClimate::Room, 1)};
  TSimulatedProbe probeB_{Probe(TClimate::ColdRoom, 2)};
  std::shared_ptr<TWatchedLibrary> libraryA_ = std::make_shared<TWatchedLibrary>(probeA_.Path());
  std::shared_ptr<TWatchedLibrary> libraryB_ = std::make_shared<TWatchedLibrary>(probeB_.Path());
  TProbeChannel channelA_{QStringLiteral("A")};
  TProbeChannel channelB_{libraryB_, QStringLiteral("B")};
  TSampleRoad roadA_;
  TSampleRoad roadB_;
  TPolls pollsA_;
  TPolls pollsB_;
  std::unique_ptr<TMeasurementCycle> cycleA_;
  std::unique_ptr<TMeasurementCycle> cycleB_;
};

TEST_F(TwoCycles, ShareNoSlotFlagOrHandle) {
  // The first probe keeps the program's own storage, the second one storage of its own.
  EXPECT_EQ(&channelA_.History(), &RecDataAry);
  EXPECT_EQ(&channelA_.Busy(), &HC2Busy);
  EXPECT_NE(&channelB_.History(), &RecDataAry);
  EXPECT_NE(&channelB_.Busy(), &HC2Busy);

  // A's poll is held out with its flag claimed; B polls and hands over meanwhile.
  libraryA_->Hold();
  cycleA_->Tick();
  ASSERT_TRUE(PumpUntil([&] { return channelA_.Busy().test(); }));
  cycleB_->Tick();
  ASSERT_TRUE(PumpUntil([&] { return pollsB_.Heard.size() == 1; })) << "B waited for A's flag";
  EXPECT_TRUE(channelA_.Busy().test()) << "A's poll is still out";
  EXPECT_EQ(RecDataAry[0].Temp, NoValue) << "B's reply landed in A's slot";
  libraryA_->Release();
  ASSERT_TRUE(PumpUntil([&] { return pollsA_.Heard.size() == 1 && !channelA_.Busy().test(); }));

  // Then both at once, ticks back to back.
  for (size_t polls = 2; polls <= 4; ++polls) {
    cycleA_->Tick();
    cycleB_->Tick();
    ASSERT_TRUE(PumpUntil([&] {
      return pollsA_.Heard.size() == polls && pollsB_.Heard.size() == polls &&
             !channelA_.Busy().test() && !channelB_.Busy().test();
    })) << "poll "
        << polls;
  }

  for (int slot = 0; slot < 4; ++slot) {
    SCOPED_TRACE(slot);
    const TPollAnswered& a = pollsA_.Heard[static_cast<size_t>(slot)];
    const TPollAnswered& b = pollsB_.Heard[static_cast<size_t>(slot)];
    EXPECT_EQ(a.Outcome, TLinkOutcome::Answered);
    EXPECT_EQ(b.Outcome, TLinkOutcome::Answered);
    ASSERT_TRUE(a.Temp() && b.Temp());
    EXPECT_GT(*a.Temp(), 0.0) << "A's slot holds the room";
    EXPECT_LT(*b.Temp(), 0.0) << "B's slot holds the cold store";
    EXPECT_EQ(RecDataAry[static_cast<size_t>(slot)].Temp, *a.Temp());
    EXPECT_EQ(channelB_.History()[static_cast<size_t>(slot)].Temp, *b.Temp());
  }
  EXPECT_EQ(channelA_.Index(), 3);
  EXPECT_EQ(channelB_.Index(), 3);
  EXPECT_EQ(libraryA_->Opens(), 4);
  EXPECT_EQ(libraryB_->Opens(), 4);
  EXPECT_EQ(libraryA_->ForeignCalls(), 0) << "A's library was called with another's handle";
  EXPECT_EQ(libraryB_->ForeignCalls(), 0) << "B's library was called with another's handle";
  EXPECT_EQ(probeA_.Commands().size(), 4u);
  EXPECT_EQ(probeB_.Commands().size(), 4u);
}

// How each transaction ended reaches the probe watch on the road: a denied permission, then,
// once mended, the device back.
TEST(ProbeOnTheRoad, APermissionMendedIsSaidByTheWatch) {
  TSimulatedProbe probe;
  const auto library = std::make_shared<TWatchedLibrary>(probe.Path());
  TProbeChannel channel(library, QStringLiteral("/dev/ttyUSB7"));
  QStringList lines;
  TProbeWatch watch(channel.Device(),
                    [&](TSeverity /*severity*/, const QString& text) { lines << text; });
  TSampleRoad road;
  road.Add(watch);
  TCycleEnvironment environment;
  environment.Channel = &channel;
  environment.Samples = &road;
  TMeasurementCycle cycle(std::move(environment));
  cycle.InitHistory();

  library->DenyPermission(true);
  for (int i = 0; i < 2; ++i) {
    cycle.Tick();
    ASSERT_TRUE(PumpUntil([&] { return !cycle.PollInFlight() && !channel.Busy().test(); }));
  }
  library->DenyPermission(false);
  cycle.Tick();
  ASSERT_TRUE(PumpUntil([&] { return !cycle.PollInFlight() && !channel.Busy().test(); }));

  EXPECT_EQ(lines, (QStringList{
                       "polling /dev/ttyUSB7 every 500 ms",
                       "permission denied on /dev/ttyUSB7: add your user to the group dialout "
                       "(sudo adduser $USER dialout), then log in again",
                       "/dev/ttyUSB7 is back; the probe answers",
                   }));
  EXPECT_EQ(channel.LastOutcome, TLinkOutcome::Answered);
}

}  // namespace
}  // namespace vx
