// How long the end-to-end tests wait, and how.

#pragma once

#include <chrono>
#include <thread>

namespace vx::e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

#ifdef VX_E2E_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Waiting for the program to start, draw or save: a sanitized build is several times slower.
constexpr int kSlow = kSanitized ? 4 : 1;

// Closing while a poll holds the probe: the shutdown waits its full 100 x 10 ms, then the process
// tears down. The sanitizers' exit work (the leak check above all) adds to the teardown. These
// bounds only catch a hang, with room for a loaded 2-core machine; how fast a close is belongs
// to the benchmarks (the figures printed here are for reading, not for judging).
constexpr milliseconds kBusyCloseBound = kSanitized ? 6000ms : 3000ms;
// Closing with no poll running: no wait at all, only the teardown.
constexpr milliseconds kIdleCloseBound = kSanitized ? 5000ms : 2000ms;
// The toolkit now and then drops a WM_DELETE_WINDOW (3 of 60 closes of a bare window under Xvfb):
// a window still mapped this long after the close is sent it again, at most kCloseResends times.
constexpr milliseconds kCloseResendAfter = 500ms * (kSanitized ? 4 : 1);
constexpr int kCloseResends = 2;

template <typename Predicate>
bool WaitUntil(Predicate done, milliseconds timeout, milliseconds step = 20ms) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
}

inline long long Ms(Clock::duration d) {
  return std::chrono::duration_cast<milliseconds>(d).count();
}

}  // namespace vx::e2e
