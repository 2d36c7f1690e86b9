// vx_window_tool: what a window manager and a stopwatch would do to the program's window.
//
//   vx_window_tool find PID    print the id of PID's top-level window (the one that takes
//                              WM_DELETE_WINDOW), waiting up to 10 s for it to be viewable
//   vx_window_tool close PID   send that window WM_DELETE_WINDOW, as a close box would
//   vx_window_tool first-paint PROGRAM [ARGS...]
//                              start PROGRAM and print, in milliseconds since just before the
//                              fork, when its window became viewable and when the window's first
//                              picture was on the screen; then close the window and print the
//                              exit status: "mapped_ms painted_ms status"
//
// The first picture counts as there when the server holds the three read-outs' coloured
// "--.-" (a yellow, a lime and an aqua pixel in their image boxes) and the chart's red middle
// line: the program draws them before the window is first shown, and the toolkit puts the whole
// window on the screen at once. A window that is viewable but not yet painted shows none of them.
//
// Without a window manager `xdotool windowclose` destroys the window under the program and
// alt+F4 goes nowhere, so the orderly close needs the client message sent by hand.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QRect>
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "tools/x11client/X11Client.h"

namespace {

using Clock = std::chrono::steady_clock;
using vx::TWindowId;
using vx::TX11Client;

std::optional<TWindowId> WaitForWindow(TX11Client& x11, pid_t pid,
                                       std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    if (const auto w = x11.FindClientWindow(pid)) return w;
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Whether the window shows colour anywhere in the rectangle (window coordinates).
bool Shows(TX11Client& x11, TWindowId w, QRect rect, QRgb colour) {
  const QImage image = x11.Grab(w, rect);
  for (int row = 0; row < image.height(); ++row) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(row));
    if (std::find(line, line + image.width(), colour) != line + image.width()) return true;
  }
  return false;
}

// Bands of the image boxes (client coordinates, sizes) through the first picture's dashes and
// the chart's middle line, and the colour each must show. Narrow, so that looking costs the
// server and the machine little while the program starts.
struct TCheck {
  int x, y, width, height;
  QRgb colour;
};
constexpr std::array<TCheck, 4> kFirstPicture{{
    {8, 66 + 64, 409, 6, 0xffffff00},     // humidity read-out, 409 x 137 at 8,66
    {8, 209 + 64, 409, 6, 0xff00ff00},    // temperature read-out, at 8,209
    {8, 353 + 64, 409, 6, 0xff00ffff},    // dew point read-out, at 8,353
    {527, 66 + 210, 338, 5, 0xffff0000},  // the chart's 50 line; 338 x 424 at 527,66
}};

bool Painted(TX11Client& x11, TWindowId w) {
  return std::all_of(kFirstPicture.begin(), kFirstPicture.end(), [&](const TCheck& c) {
    return Shows(x11, w, QRect(c.x, c.y, c.width, c.height), c.colour);
  });
}

// Waits up to limit for pid to end; its exit status, or -1 when it had to be killed.
int Reap(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int FirstPaint(TX11Client& x11, char** program) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    execvp(program[0], program);
    _exit(127);
  }
  const auto ms = [&] {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  const auto limit = start + std::chrono::seconds(20);
  std::optional<TWindowId> window;
  double mapped = -1;
  double painted = -1;
  while (Clock::now() < limit) {
    if (!window) {
      window = x11.FindClientWindow(pid);
      if (window) mapped = ms();
    }
    if (window && Painted(x11, *window)) {
      painted = ms();
      break;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (window) x11.SendDeleteWindow(*window);
  const int status = Reap(pid, std::chrono::seconds(5));
  std::printf("%.1f %.1f %d\n", mapped, painted, status);
  return painted >= 0 ? 0 : 1;
}

std::optional<pid_t> ParsePid(std::string_view text) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

int Usage() {
  std::fputs("Usage: vx_window_tool find PID | close PID | first-paint PROGRAM [ARGS...]\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string_view command = argv[1];
  // An empty name is the display that DISPLAY names.
  const std::unique_ptr<TX11Client> x11 = TX11Client::Connect("");
  if (!x11) {
    std::fputs("vx_window_tool: cannot open the display\n", stderr);
    return 1;
  }
  if (command == "first-paint") return FirstPaint(*x11, argv + 2);

  const auto pid = argc == 3 ? ParsePid(argv[2]) : std::nullopt;
  if (!pid || (command != "find" && command != "close")) return Usage();
  const auto window = WaitForWindow(*x11, *pid, std::chrono::seconds(10));
  if (!window) {
    std::fprintf(stderr, "vx_window_tool: no window of process %d\n", static_cast<int>(*pid));
    return 1;
  }
  if (command == "find") {
    std::printf("%lu\n", static_cast<unsigned long>(*window));
    return 0;
  }
  return x11->SendDeleteWindow(*window) ? 0 : 1;
}
