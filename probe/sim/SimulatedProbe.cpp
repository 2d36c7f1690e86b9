/*
 * Plays the probe on a pseudo-terminal that a reader opens through a symbolic link. While it runs,
 * one worker thread owns the terminal and the reply under way: Run waits for a wake-up, input or
 * the next due time, TakeInput gathers command lines, StartReply composes the answer and SendDue
 * writes it piece by piece at the times HandOver gives. Other threads change the terminal only
 * through requests that Post passes to the worker. The records, the fault setting and the busy,
 * plugged and stop flags are shared under mutex_.
 */
#include "probe/sim/SimulatedProbe.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <future>
#include <string_view>
#include <system_error>

#include "probe/sim/ReplyLine.h"

namespace vx {

namespace {

using TClock = std::chrono::steady_clock;

// A received line must equal this exactly, CR included, to be answered.
constexpr std::string_view kReadDataCommand = "{ 99RDD}\r";
constexpr std::size_t kNoCrLength = 300;
// Garbage without a CR must not grow the line without bound.
constexpr std::size_t kMaxLineLength = 1024;
// How long an unplug waits for the reader to take the bytes sent before it: at least the grace,
// at most the patience.
constexpr std::chrono::milliseconds kUnplugGrace(50);
constexpr std::chrono::milliseconds kUnplugPatience(500);

// Call it straight after the failed call, before anything else can change errno.
[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

// The path is empty when mkdtemp did not succeed. As a member the folder is also removed when the
// constructor throws later on, and the error code keeps a failed removal from throwing.
TSimulatedProbe::TFolder::~TFolder() {
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

TSimulatedProbe::TSimulatedProbe(TSimulatedProbeOptions options)
    : options_(options),
      started_(TClock::now()),
      adapter_{started_, options.latencyTimer, options.packetBytes},
      climate_(options.seed, options.climate) {
  std::string folder = (std::filesystem::temp_directory_path() / "velmorixhc2-sim-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so folder holds the real name afterwards.
  if (::mkdtemp(folder.data()) == nullptr) ThrowErrno("mkdtemp");
  folder_.path = folder;
  link_ = folder_.path / "probe";
  wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_) ThrowErrno("eventfd");
  OpenTerminal();
  // Started last, when the terminal and the wake-up descriptor that Run uses exist; an exception
  // before this point leaves no thread to join.
  thread_ = std::thread([this] { Run(); });
}

TSimulatedProbe::~TSimulatedProbe() {
  {
    const std::scoped_lock lock(mutex_);
    stop_ = true;
  }
  // The worker may be waiting without a time limit, so the flag alone would not end it.
  Wake();
  thread_.join();
  // After the join no other thread uses the descriptors, so this can be called directly instead of
  // through Post.
  CloseTerminal();
}

std::string TSimulatedProbe::Path() const {
  return link_.string();
}

// StartReply copies the setting once, so a change takes effect with the next reply and not in the
// middle of one. A negative count becomes 0.
void TSimulatedProbe::SetFault(TProbeFault fault, int faultBytes) {
  const std::scoped_lock lock(mutex_);
  fault_ = TProbeFaultSetting{fault, std::max(faultBytes, 0)};
}

TProbeFaultSetting TSimulatedProbe::Fault() const {
  const std::scoped_lock lock(mutex_);
  return fault_;
}

// Closing goes through the worker because the descriptors and the reply state have no lock; the
// call returns when the terminal is closed.
void TSimulatedProbe::Unplug() {
  Post([this] { CloseTerminal(); });
}

void TSimulatedProbe::PlugBack() {
  Post([this] {
    {
      const std::scoped_lock lock(mutex_);
      // Left in place, the unplug fault would take the new terminal away after its first reply.
      // Other faults stay set.
      if (fault_.fault == TProbeFault::Unplug) fault_.fault = TProbeFault::None;
    }
    // A probe that is still plugged in keeps its terminal, so a reader's open handle stays valid.
    if (!master_) OpenTerminal();
  });
}

bool TSimulatedProbe::IsPlugged() const {
  const std::scoped_lock lock(mutex_);
  return plugged_;
}

std::vector<TSimCommand> TSimulatedProbe::Commands() const {
  const std::scoped_lock lock(mutex_);
  return {commands_.begin(), commands_.end()};
}

std::vector<TSimReply> TSimulatedProbe::Replies() const {
  const std::scoped_lock lock(mutex_);
  return {replies_.begin(), replies_.end()};
}

// next counts all commands ever recorded, dropped ones included, and moves to the end with each
// call. With 10 dropped and 5 kept, a next of 12 gives from = 2, so the last three are returned
// and next becomes 15. A next below 10 starts at the oldest one kept.
std::vector<TSimCommand> TSimulatedProbe::CommandsFrom(std::size_t& next) const {
  const std::scoped_lock lock(mutex_);
  const std::size_t from = std::max(next, commandsDropped_) - commandsDropped_;
  next = commandsDropped_ + commands_.size();
  if (from >= commands_.size()) return {};
  return {commands_.begin() + static_cast<std::ptrdiff_t>(from), commands_.end()};
}

// Counts as CommandsFrom does, but stops at the first unfinished reply and leaves next there, so a
// reply under way is left for a later call.
std::vector<TSimReply> TSimulatedProbe::FinishedRepliesFrom(std::size_t& next) const {
  const std::scoped_lock lock(mutex_);
  std::size_t at = std::max(next, repliesDropped_) - repliesDropped_;
  std::vector<TSimReply> out;
  for (; at < replies_.size() && replies_[at].finished; ++at) out.push_back(replies_[at]);
  next = repliesDropped_ + at;
  return out;
}

namespace {

// Keeps the newest limit records (at least the one being written).
template <typename TRecord>
void KeepNewest(std::deque<TRecord>& records, std::size_t& dropped, std::size_t limit) {
  // One record stays even with a limit of 0, because SendDue and FinishReply write to
  // replies_.back(). Counting the removals keeps the positions held by readers right.
  for (; records.size() > std::max<std::size_t>(limit, 1); ++dropped) records.pop_front();
}

}  // namespace

// Returns false when the time runs out. A command the worker has not yet taken in does not count
// as busy, so a call right after sending one can return true at once.
bool TSimulatedProbe::WaitIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return !busy_; });
}

void TSimulatedProbe::Wake() {
  const std::uint64_t one = 1;
  // A full counter already means a pending wake-up.
  [[maybe_unused]] const ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
}

// Runs the request on the worker and waits for it; what it throws is thrown again here by get().
// Calling this on the worker itself would block for good, since nobody else runs the requests.
void TSimulatedProbe::Post(std::function<void()> request) {
  std::promise<void> done;
  std::future<void> result = done.get_future();
  {
    const std::scoped_lock lock(mutex_);
    // Holds references to locals of this call, which works only because get() below waits until
    // the request has run.
    requests_.push_back([&request, &done] {
      try {
        request();
        done.set_value();
      } catch (...) {
        done.set_exception(std::current_exception());
      }
    });
  }
  Wake();
  result.get();
}

void TSimulatedProbe::RunRequests() {
  std::deque<std::function<void()>> requests;
  {
    const std::scoped_lock lock(mutex_);
    // Taken out under the lock but run without it: the requests lock mutex_ themselves and would
    // deadlock otherwise.
    requests.swap(requests_);
  }
  for (auto& request : requests) request();
}

// Works on local handles and moves them into the members only after the last step that can fail,
// so an exception leaves master_ and slave_ as they were.
void TSimulatedProbe::OpenTerminal() {
  TUniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!master) ThrowErrno("posix_openpt");
  if (::grantpt(master.get()) != 0) ThrowErrno("grantpt");
  if (::unlockpt(master.get()) != 0) ThrowErrno("unlockpt");
  std::array<char, 128> name{};
  // ptsname_r returns the error number itself, hence no ThrowErrno here.
  if (const int error = ::ptsname_r(master.get(), name.data(), name.size()); error != 0) {
    throw std::system_error(error, std::generic_category(), "ptsname_r");
  }
  // Holding this end open keeps the master from seeing a hang-up whenever a reader closes its own
  // handle, and it gives UnplugWhenTaken a descriptor to query.
  TUniqueFd slave(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!slave) ThrowErrno("open terminal");
  // Raw, so the reply's CR is not turned into a line feed and nothing is echoed back.
  termios settings{};
  if (::tcgetattr(slave.get(), &settings) != 0) ThrowErrno("tcgetattr");
  ::cfmakeraw(&settings);
  ::cfsetispeed(&settings, B19200);
  ::cfsetospeed(&settings, B19200);
  if (::tcsetattr(slave.get(), TCSANOW, &settings) != 0) ThrowErrno("tcsetattr");

  // Pointed at the new terminal in one step: a reader sees the old path or the new one.
  const std::filesystem::path fresh = folder_.path / "probe.new";
  // create_symlink fails on an existing name, so one left by a failed earlier attempt has to go
  // first.
  std::filesystem::remove(fresh);
  std::filesystem::create_symlink(name.data(), fresh);
  std::filesystem::rename(fresh, link_);

  master_ = std::move(master);
  slave_ = std::move(slave);
  const std::scoped_lock lock(mutex_);
  plugged_ = true;
}

void TSimulatedProbe::CloseTerminal() {
  // Comes before the resets below: FinishReply schedules an unplug when unplugAfterReply_ is set,
  // and the reset of unplugAt_ cancels it again.
  if (sending_) FinishReply(TClock::now());
  unplugAfterReply_ = false;
  unplugAt_.reset();
  line_.clear();
  // The master first: a reader waiting on the terminal fails at once.
  master_.reset();
  slave_.reset();
  std::error_code ignored;
  std::filesystem::remove(link_, ignored);
  {
    const std::scoped_lock lock(mutex_);
    plugged_ = false;
  }
  SetBusy(false);
}

void TSimulatedProbe::UnplugWhenTaken(TClock::time_point now) {
  // A hang-up discards what the reader has not taken yet, so the cut falls where the reader has
  // seen every byte sent, unless it does not read at all.
  int unread = 0;
  // Unread bytes put the check off by a millisecond at a time until unplugLatest_ is reached; if
  // the query fails, the terminal closes at once.
  if (::ioctl(slave_.get(), FIONREAD, &unread) == 0 && unread > 0 && now < unplugLatest_) {
    unplugAt_ = now + std::chrono::milliseconds(1);
    return;
  }
  CloseTerminal();
}

void TSimulatedProbe::SetBusy(bool busy) {
  {
    const std::scoped_lock lock(mutex_);
    busy_ = busy;
  }
  if (!busy) idle_.notify_all();
}

void TSimulatedProbe::Run() {
  for (;;) {
    RunRequests();
    {
      const std::scoped_lock lock(mutex_);
      if (stop_) return;
    }
    const TClock::time_point now = TClock::now();
    if (sending_) SendDue(now);
    // Can close the terminal, so it must come before master_ is put on the poll list.
    if (unplugAt_ && now >= *unplugAt_) UnplugWhenTaken(now);

    std::array<pollfd, 2> fds{};
    fds[0] = {wake_.get(), POLLIN, 0};
    nfds_t count = 1;
    if (master_) {
      fds[1] = {master_.get(), POLLIN, 0};
      count = 2;
    }
    // ppoll takes nanoseconds where poll takes whole milliseconds; at 1920 bytes per second a byte
    // lasts only about 0.52 ms.
    timespec timeout{};
    // A null pointer makes ppoll wait without limit, which is right when nothing is due.
    timespec* wait = nullptr;
    if (const auto wake = NextWake()) {
      // A time already past becomes zero, since ppoll rejects a negative time-out.
      const auto left = std::max(*wake - TClock::now(), TClock::duration::zero());
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
      timeout.tv_sec = static_cast<time_t>(seconds.count());
      timeout.tv_nsec = static_cast<long>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
      wait = &timeout;
    }
    if (::ppoll(fds.data(), count, wait, nullptr) < 0) continue;  // EINTR: look again
    if (fds[0].revents & POLLIN) {
      std::uint64_t value = 0;
      // Reading sets the counter back to 0; otherwise ppoll would return at once on each pass. The
      // requests behind the wake-up run at the top of the loop.
      [[maybe_unused]] const ssize_t ignored = ::read(wake_.get(), &value, sizeof value);
    }
    if (count == 2) {
      if (fds[1].revents & POLLIN) {
        TakeInput(TClock::now());
      } else if (fds[1].revents & (POLLHUP | POLLERR)) {
        CloseTerminal();  // cannot happen while slave_ is held; never spin on it
      }
    }
  }
}

void TSimulatedProbe::TakeInput(TClock::time_point now) {
  std::array<char, 512> buffer{};
  for (;;) {
    const ssize_t n = ::read(master_.get(), buffer.data(), buffer.size());
    // The master is nonblocking, so this is also the way out when the input is used up. A partial
    // line stays in line_ for the next call.
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      const char byte = buffer[static_cast<std::size_t>(i)];
      // The reply is timed from the first byte of the command, to which StartReply adds the time
      // on the wire.
      if (line_.empty()) lineStarted_ = now;
      line_.push_back(byte);
      if (byte == '\r') {
        const bool isCommand = line_ == kReadDataCommand;
        {
          const std::scoped_lock lock(mutex_);
          // Every line ended by a CR is recorded, whether or not it gets an answer.
          commands_.push_back(TSimCommand{line_, now});
          KeepNewest(commands_, commandsDropped_, options_.recordLimit);
        }
        line_.clear();
        if (isCommand) StartReply(lineStarted_);
        if (!master_) return;  // the reply unplugged at once
      } else if (line_.size() > kMaxLineLength) {
        line_.clear();
      }
    }
  }
}

void TSimulatedProbe::StartReply(TClock::time_point commandStart) {
  // A new command cuts short whatever is still on its way.
  if (sending_) FinishReply(TClock::now());

  const TProbeFaultSetting fault = Fault();
  // A frozen probe with no earlier reading takes one and then repeats it. In the other cases the
  // climate moves on even when the fault hides the reading, so sample numbers advance during
  // silence.
  TProbeReading reading = (fault.fault == TProbeFault::Frozen && last_) ? *last_ : climate_.Next();
  last_ = reading;
  const std::string line = ComposeReplyLine(reading);
  const auto cut = [&](std::size_t bytes) { return line.substr(0, std::min(bytes, line.size())); };

  std::string reply;
  switch (fault.fault) {
    case TProbeFault::None:
    case TProbeFault::Frozen:
      reply = line;
      break;
    case TProbeFault::Silent:
      // Leaves before a record is added or the probe turns busy, so an unanswered command shows
      // only in Commands().
      return;
    case TProbeFault::BadFirstByte:
      reply = "\n" + line;
      break;
    case TProbeFault::CutOff:
      reply = cut(static_cast<std::size_t>(fault.faultBytes));
      break;
    case TProbeFault::NoCr: {
      // Without its CR the line can be repeated to fill the length and still never end.
      const std::string body = line.substr(0, line.size() - 1);
      while (reply.size() < kNoCrLength) reply += body;
      reply.resize(kNoCrLength);
      break;
    }
    case TProbeFault::Unplug:
      reply = cut(static_cast<std::size_t>(fault.faultBytes));
      // FinishReply acts on this once the bytes have been written.
      unplugAfterReply_ = true;
      break;
    case TProbeFault::OutOfRange:
      reply = ComposeReplyLine("150.00", "-300.00", "1e400", reading.sampleNumber);
      break;
    case TProbeFault::NotNumber:
      reply = ComposeReplyLine("---.-", "---.-", "---.-", reading.sampleNumber);
      break;
  }

  // The reply cannot begin before the command has crossed the line.
  const auto commandWire =
      std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(
          options_.bytesPerSecond > 0 ? kReadDataCommand.size() / options_.bytesPerSecond : 0.0));
  // At 1920 bytes per second the 9 command bytes take about 4.7 ms; a rate of 0 or less adds no
  // time for them.
  replyStart_ = commandStart + commandWire + options_.replyDelay;
  reply_ = std::move(reply);
  sent_ = 0;
  sending_ = true;
  {
    const std::scoped_lock lock(mutex_);
    // SendDue and FinishReply fill in the last record, so it has to exist before either of them
    // runs.
    replies_.push_back(TSimReply{});
    KeepNewest(replies_, repliesDropped_, options_.recordLimit);
  }
  SetBusy(true);
  // A cut after 0 bytes leaves nothing for SendDue to send, so the reply is finished here.
  if (reply_.empty()) FinishReply(TClock::now());
}

// Each time is computed from replyStart_, so rounding does not add up from byte to byte. At 1920
// bytes per second byte 191 is due after 192 / 1920 s, or 100 ms.
TClock::time_point TSimulatedProbe::ByteDue(std::size_t index) const {
  if (options_.bytesPerSecond <= 0) return replyStart_;
  // A byte is on the far side once its stop bit has gone.
  return replyStart_ + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(
                           static_cast<double>(index + 1) / options_.bytesPerSecond));
}

TClock::time_point TSimulatedProbe::HandOver(std::size_t index) const {
  // A reply sent at once arrives at once.
  if (options_.delivery == TDelivery::PerByte || options_.bytesPerSecond <= 0) {
    return ByteDue(index);
  }
  return AdapterHandOver(adapter_, index, reply_.size(),
                         [this](std::size_t i) { return ByteDue(i); });
}

std::optional<TClock::time_point> TSimulatedProbe::NextWake() const {
  std::optional<TClock::time_point> wake;
  // sent_ is a valid index here, because a reply with nothing left to send is finished at once and
  // clears sending_.
  if (sending_) wake = HandOver(sent_);
  if (unplugAt_ && (!wake || *unplugAt_ < *wake)) wake = unplugAt_;
  return wake;
}

void TSimulatedProbe::SendDue(TClock::time_point now) {
  if (sent_ >= reply_.size() || HandOver(sent_) > now) return;
  // One write per hand-over, as the adapter hands over a packet at a time: a late wake-up of
  // this thread must not merge two packets into one.
  while (sent_ < reply_.size() && HandOver(sent_) <= now) {
    const TClock::time_point at = HandOver(sent_);
    // Bytes with the same hand-over time go out together; with a rate of 0 that is the whole reply
    // in one write.
    std::size_t due = sent_ + 1;
    while (due < reply_.size() && HandOver(due) == at) ++due;
    // Bytes the far side has no room for are lost, as on a real line.
    const ssize_t written = ::write(master_.get(), reply_.data() + sent_, due - sent_);
    {
      const std::scoped_lock lock(mutex_);
      TSimReply& record = replies_.back();
      if (record.bytes.empty()) record.firstByte = now;
      if (written > 0) record.bytes.append(reply_, sent_, static_cast<std::size_t>(written));
      // Counts the bytes handed over, while record.bytes above holds only those the terminal
      // accepted.
      record.handOvers.push_back(due - sent_);
      // The actual time of writing; the two fields after it hold the planned times, so a late
      // wake-up can be told from the line's own delay.
      record.lastByte = now;
      record.lastByteDue = ByteDue(due - 1);
      record.lastByteHandOver = at;
    }
    // Moves past the whole packet even after a short or failed write, so lost bytes are not sent
    // again.
    sent_ = due;
  }
  if (sent_ == reply_.size()) FinishReply(now);
}

void TSimulatedProbe::FinishReply(TClock::time_point now) {
  {
    const std::scoped_lock lock(mutex_);
    TSimReply& record = replies_.back();
    if (record.bytes.empty()) record.firstByte = now;
    // Keeps the two times in order when no byte was recorded and firstByte has only just been set.
    record.lastByte = std::max(record.lastByte, record.firstByte);
    record.finished = true;
  }
  reply_.clear();
  sent_ = 0;
  sending_ = false;
  if (unplugAfterReply_) {
    unplugAfterReply_ = false;
    // The terminal hands written bytes on to the reader's side a little later: give it time.
    unplugAt_ = now + kUnplugGrace;
    unplugLatest_ = now + kUnplugPatience;
    // Leaves busy_ set, so WaitIdle goes on waiting until CloseTerminal has carried out the
    // unplug.
    return;
  }
  SetBusy(false);
}

}  // namespace vx
