#pragma once
// The output of one hook run on its way to the program's own (the journal): the run writes into
// a pipe of its own, and what it wrote goes on whole lines at a time, each line in one write,
// so a line of the hook and a line of the program never run into each other. What the run
// leaves without a final line end gets one when its output ends. The runner's thread drives it
// and never blocks in it: a destination that takes nothing more holds the run's pipe unread,
// and the run waits (or meets its time limit) as it would on a full pipe of its own.

#include <string>

namespace vx {

// Where the output of every run goes; it is the program's, so its file flags stay untouched.
class THookOutputTarget {
 public:
  explicit THookOutputTarget(int fd);
  static constexpr size_t kFailed = static_cast<size_t>(-1);
  // Writes a prefix of the text without blocking; returns how much was taken (0: none now), or
  // kFailed when the destination refuses it (its reader gone, a full disk).
  size_t WriteSome(const char* data, size_t size) const;
  // A destination to poll for POLLOUT when a write found it full; -1: writes always go.
  int PollFd() const { return kind_ == TKind::Other ? fd_ : -1; }

 private:
  enum class TKind { File, Socket, Other };
  int fd_;
  TKind kind_;
};

class THookOutput {
 public:
  // Makes the pipe; false (errno set) when it cannot.
  bool Open();
  THookOutput() = default;
  ~THookOutput();
  THookOutput(const THookOutput&) = delete;
  THookOutput& operator=(const THookOutput&) = delete;
  THookOutput(THookOutput&& other) noexcept;
  THookOutput& operator=(THookOutput&&) = delete;

  int WriteEnd() const { return write_; }  // for the run's standard output and error
  void CloseWriteEnd();                    // once the run has it
  int ReadEnd() const { return read_; }    // -1 once the output has ended
  bool Ended() const { return read_ < 0; }
  bool WantsToRead() const { return read_ >= 0 && pending_.size() < kMostPending; }
  bool HasWhatToWrite() const;

  // Reads what the pipe holds now, up to the bound, then passes on the whole lines.
  void Read(const THookOutputTarget& target);
  // Passes on what can go now.
  void Write(const THookOutputTarget& target);
  // The run and all it left are gone: what is left in the pipe is read, the last line ended,
  // and everything passed on that the target takes at once; the rest is dropped.
  void Finish(const THookOutputTarget& target);

 private:
  // A line longer than this goes on in pieces (and may meet other output in between).
  static constexpr size_t kLongestLine = 4096;
  static constexpr size_t kMostPending = 64 * 1024;

  int read_ = -1;
  int write_ = -1;
  std::string pending_;
  bool midLine_ = false;  // the last byte passed on was not a line end
};

}  // namespace vx
