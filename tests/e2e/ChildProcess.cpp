/*
 * Starts a process with posix_spawnp, polls for its end with waitpid, and builds the environment
 * lists handed to it. The object's state is pid_ and status_: once status_ is set the process has
 * been reaped and its pid may belong to another, so waiting, signalling and destruction all check
 * status_ before they touch the pid.
 */
#include "tests/e2e/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <string_view>

extern char** environ;

namespace vx::e2e {

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

TChild::TChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               int fdAsThree, bool quiet) {
  // posix_spawnp wants null-terminated pointer arrays; these borrow the strings of argv and
  // environment, which outlive the call.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (fdAsThree >= 0) posix_spawn_file_actions_adddup2(&actions, fdAsThree, 3);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  // The error comes back as the return value; on failure pid_ stays -1 and Started() is false.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

TChild::~TChild() {
  // SIGKILL cannot be caught, so the blocking waitpid comes to an end, and reaping leaves no
  // zombie.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::optional<int> TChild::Wait(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!status_ && pid_ > 0) {
    int status = 0;
    // Polled before the deadline check, so a timeout of 0 ms still asks once, which Running()
    // relies on.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      break;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(1ms);
  }
  return status_;
}

void TChild::Signal(int signal) {
  if (Running()) ::kill(pid_, signal);
}

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  return env;
}

std::vector<std::string> ChildEnvironment(const std::string& display,
                                          const std::string& runtimeDir) {
  // Removed before the new values are added, so none of them appears twice. LANG, LANGUAGE and
  // XAUTHORITY get no new value.
  static constexpr std::array<std::string_view, 8> kReplaced = {
      "DISPLAY",  "QT_QPA_PLATFORM", "LC_ALL",     "LANG",
      "LANGUAGE", "XDG_RUNTIME_DIR", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"};
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Without a '=' find gives npos, and the whole entry counts as the name.
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(kReplaced.begin(), kReplaced.end(), name) == kReplaced.end()) {
      env.emplace_back(text);
    }
  }
  env.push_back("DISPLAY=" + display);
  env.push_back("QT_QPA_PLATFORM=xcb");
  env.push_back("LC_ALL=C.UTF-8");
  env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
  // The private server has no session bus. Without this, libdbus (reached through Qt's
  // platform integration) tries to autolaunch one and leaks its read buffer, which the leak
  // check of a sanitized build would blame on the program.
  env.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
  return env;
}

}  // namespace vx::e2e
