#pragma once
// A simulated probe on a pseudo-terminal: it answers each read-data command with one reply line,
// its bytes paced at the line's 19200 baud and handed over as an adapter hands them to the host,
// its values drifting as a room's would. Faults are
// switched at run time. The program reaches it through Path(), a symbolic link that always
// points at the current terminal: an unplug removes the link, a plug-back points it at a new one.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "probe/sim/AdapterDelivery.h"
#include "probe/sim/ProbeFault.h"
#include "probe/sim/RoomClimate.h"
#include "probe/sim/UniqueFd.h"

namespace vx {

// How the bytes that have come off the line reach the reader's side of the terminal.
enum class TDelivery {
  Adapter,  // in chunks, as a USB-serial adapter hands them to the host (see AdapterDelivery.h)
  PerByte,  // each byte by itself the moment it is due: the most wake-ups a reader can get
};

struct TSimulatedProbeOptions {
  std::uint64_t seed = 1;
  TClimate climate = TClimate::Room;
  // 19200 baud at 10 bits a byte; 0 sends every reply at once, whatever the delivery.
  double bytesPerSecond = 1920.0;
  TDelivery delivery = TDelivery::Adapter;
  // The adapter's latency timer (16 ms unless configured otherwise) and packet size.
  std::chrono::microseconds latencyTimer{16000};
  std::size_t packetBytes = 62;
  // The probe's think time after the command has crossed the line.
  std::chrono::microseconds replyDelay{0};
  // Commands and replies kept for reading back: the newest this many of each. Older ones are
  // dropped, so that a run of days stays flat in memory.
  std::size_t recordLimit = 1024;
};

struct TSimCommand {
  std::string bytes;  // up to and including its CR
  std::chrono::steady_clock::time_point arrived;
};

struct TSimReply {
  std::string bytes;  // as they went onto the line
  std::chrono::steady_clock::time_point firstByte;
  std::chrono::steady_clock::time_point lastByte;
  // When the last byte was due on the line's timing: lastByte later than this is the
  // simulator's own lateness, not the reader's.
  std::chrono::steady_clock::time_point lastByteDue;
  // When the last byte was due to reach the reader: later than lastByteDue by the adapter's
  // hand-over delay, the same with per-byte delivery.
  std::chrono::steady_clock::time_point lastByteHandOver;
  // The bytes of each hand-over, in order: one write to the terminal each.
  std::vector<std::size_t> handOvers;
  bool finished = false;  // all bytes sent, or cut short by a new command or an unplug
};

class TSimulatedProbe {
 public:
  explicit TSimulatedProbe(TSimulatedProbeOptions options = {});
  ~TSimulatedProbe();
  TSimulatedProbe(const TSimulatedProbe&) = delete;
  TSimulatedProbe& operator=(const TSimulatedProbe&) = delete;

  // The stable path the program opens: exists while plugged in.
  std::string Path() const;

  void SetFault(TProbeFault fault, int faultBytes = 40);
  void SetFault(TProbeFaultSetting setting) { SetFault(setting.fault, setting.faultBytes); }
  TProbeFaultSetting Fault() const;

  // Closes the terminal now (a reader's next call fails) and removes Path().
  void Unplug();
  // A fresh terminal behind the same Path(); an Unplug fault is cleared.
  void PlugBack();
  bool IsPlugged() const;

  std::chrono::steady_clock::time_point Started() const { return started_; }
  // The kept records (see recordLimit), oldest first.
  std::vector<TSimCommand> Commands() const;
  std::vector<TSimReply> Replies() const;
  // For a reader that takes only what is new: the commands from number next on (counted from
  // the start, those dropped already skipped), and next set past the last one returned.
  std::vector<TSimCommand> CommandsFrom(std::size_t& next) const;
  // Likewise for the replies, up to the first one still on its way.
  std::vector<TSimReply> FinishedRepliesFrom(std::size_t& next) const;
  // Waits until no reply is on its way and no unplug is pending.
  bool WaitIdle(std::chrono::milliseconds timeout) const;

 private:
  void Run();
  void Post(std::function<void()> request);
  void RunRequests();
  void OpenTerminal();
  void CloseTerminal();
  void TakeInput(std::chrono::steady_clock::time_point now);
  void StartReply(std::chrono::steady_clock::time_point commandStart);
  void SendDue(std::chrono::steady_clock::time_point now);
  void FinishReply(std::chrono::steady_clock::time_point now);
  std::chrono::steady_clock::time_point ByteDue(std::size_t index) const;
  std::chrono::steady_clock::time_point HandOver(std::size_t index) const;
  std::optional<std::chrono::steady_clock::time_point> NextWake() const;
  void UnplugWhenTaken(std::chrono::steady_clock::time_point now);
  void SetBusy(bool busy);
  void Wake();

  // Removes the folder of the stable path with everything in it.
  struct TFolder {
    std::filesystem::path path;
    TFolder() = default;
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;
    ~TFolder();
  };

  const TSimulatedProbeOptions options_;
  const std::chrono::steady_clock::time_point started_;
  const TAdapterTiming adapter_;  // its timer runs from the start, whatever the replies do
  TFolder folder_;
  std::filesystem::path link_;

  // Owned by the simulator's thread once it runs.
  TUniqueFd wake_;
  TUniqueFd master_;
  TUniqueFd slave_;  // held so the master never sees a hang-up between the program's opens
  std::string line_;
  std::chrono::steady_clock::time_point lineStarted_{};
  std::string reply_;
  std::size_t sent_ = 0;
  bool sending_ = false;
  std::chrono::steady_clock::time_point replyStart_{};
  bool unplugAfterReply_ = false;
  std::optional<std::chrono::steady_clock::time_point> unplugAt_;
  std::chrono::steady_clock::time_point unplugLatest_{};
  TRoomClimate climate_;
  std::optional<TProbeReading> last_;

  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  TProbeFaultSetting fault_;
  bool plugged_ = false;
  bool busy_ = false;
  bool stop_ = false;
  std::deque<std::function<void()>> requests_;
  std::deque<TSimCommand> commands_;
  std::deque<TSimReply> replies_;
  std::size_t commandsDropped_ = 0;  // from the front of commands_ since the start
  std::size_t repliesDropped_ = 0;

  std::thread thread_;
};

}  // namespace vx
