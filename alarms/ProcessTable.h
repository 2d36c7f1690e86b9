#pragma once
// The processes of this machine as /proc shows them, for finding what a hook left behind: its
// children keep its session unless they leave it with setsid, and once their parent is gone
// they are ours (the runner makes the program a child subreaper).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx {

struct TProcessEntry {
  pid_t Pid = 0;
  pid_t Parent = 0;
  pid_t Session = 0;
  // Clock ticks after boot at which it started: a pid with another start is another process.
  std::uint64_t Start = 0;
  bool Zombie = false;
};

// Every process readable in /proc; empty when /proc cannot be read.
std::vector<TProcessEntry> ReadProcessTable();

// Whether the environment the process was started with holds every one of these entries
// ("NAME=value"); nothing when it cannot be read (another user's, gone, in the middle of an
// exec).
std::optional<bool> StartedWithEnvironment(pid_t pid, const std::vector<std::string>& entries);

}  // namespace vx
