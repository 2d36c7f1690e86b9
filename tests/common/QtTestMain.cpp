// Every test binary runs inside one application object on the offscreen platform, in a folder of
// its own: HOME, the XDG folders and TMPDIR point into it, so nothing that a test, or a program
// it starts, writes reaches the user's home or the shared /tmp. The tests run in a child process
// and this one removes the folder after it, however the child ended (a failed assertion, a
// crash, a sanitizer's abort).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "platform/gui/Application.h"

namespace {

// TMPDIR (or /tmp)/vx-test-XXXXXX with home/, cache/, config/, data/, state/, runtime/ and tmp/,
// each of mode 0700 as the runtime folder must be, and the environment pointed at them.
std::filesystem::path MakeOwnFolder(std::error_code& error) {
  const char* base = std::getenv("TMPDIR");
  std::string name =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vx-test-XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) {
    error.assign(errno, std::generic_category());
    return {};
  }
  const std::filesystem::path folder(name);
  const std::pair<const char*, const char*> kPointed[] = {
      {"HOME", "home"},          {"XDG_CACHE_HOME", "cache"}, {"XDG_CONFIG_HOME", "config"},
      {"XDG_DATA_HOME", "data"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"},
      {"TMPDIR", "tmp"},
  };
  for (const auto& [variable, sub] : kPointed) {
    const std::filesystem::path path = folder / sub;
    if (::mkdir(path.c_str(), 0700) != 0) {
      error.assign(errno, std::generic_category());
      return folder;
    }
    setenv(variable, path.c_str(), 1);
  }
  return folder;
}

int RunTests(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  vx::TApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

// Waits for the child, passing on the termination signals that this process receives, and
// returns its wait status.
int WaitFor(pid_t child, const sigset_t& waited) {
  for (;;) {
    siginfo_t info{};
    if (sigwaitinfo(&waited, &info) < 0) continue;  // EINTR
    if (info.si_signo != SIGCHLD) {
      ::kill(child, info.si_signo);
      continue;
    }
    int status = 0;
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) return status;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code error;
  const std::filesystem::path folder = MakeOwnFolder(error);
  if (error) {
    std::fprintf(stderr, "test main: no folder of its own: %s\n", error.message().c_str());
    if (!folder.empty()) std::filesystem::remove_all(folder, error);
    return 1;
  }

  // The termination signals and the child's end are taken by sigwaitinfo(); the child gets the
  // mask this process started with.
  sigset_t waited;
  sigset_t original;
  sigemptyset(&waited);
  for (const int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&waited, s);
  sigprocmask(SIG_BLOCK, &waited, &original);
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("test main: fork");
    std::filesystem::remove_all(folder, error);
    return 1;
  }
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives this process
    sigprocmask(SIG_SETMASK, &original, nullptr);
    return RunTests(argc, argv);
  }

  const int status = WaitFor(child, waited);
  std::filesystem::remove_all(folder, error);
  if (error)
    std::fprintf(stderr, "test main: %s left: %s\n", folder.c_str(), error.message().c_str());
  if (WIFSIGNALED(status)) {
    // Ends as the child did, so that ctest reports the crash as such.
    sigprocmask(SIG_SETMASK, &original, nullptr);
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
    return 128 + WTERMSIG(status);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
