// Child processes of the end-to-end tests and the environment they run in.

#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/E2eTiming.h"

namespace vx::e2e {

std::string DescribeStatus(int status);

// A child process, killed and reaped when it goes out of scope still running.
class TChild {
 public:
  // fdAsThree: handed to the child as its descriptor 3. quiet: output to /dev/null.
  TChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
         int fdAsThree = -1, bool quiet = false);
  ~TChild();
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // The wait status once the child has ended; nullopt while it still runs after timeout.
  std::optional<int> Wait(milliseconds timeout);
  bool Running() { return Started() && !Wait(0ms); }
  void Signal(int signal);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

std::vector<std::string> OwnEnvironment();

// The environment for the program and xdotool: this test's, on the private display, with one
// decimal point and "/" and ":" as separators whatever the machine's locale.
std::vector<std::string> ChildEnvironment(const std::string& display,
                                          const std::string& runtimeDir);

}  // namespace vx::e2e
