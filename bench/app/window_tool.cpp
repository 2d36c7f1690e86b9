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

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A window may vanish between two requests; Xlib's default handler would end this process.
int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
}

struct TDisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using TDisplay = std::unique_ptr<Display, TDisplayCloser>;

struct TXFree {
  void operator()(void* data) const { XFree(data); }
};

bool Viewable(Display* d, Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable;
}

std::optional<pid_t> WindowPid(Display* d, Window w) {
  const Atom netWmPid = XInternAtom(d, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  const std::unique_ptr<unsigned char, TXFree> owned(data);
  // Format-32 properties arrive as an array of long.
  if (type != XA_CARDINAL || format != 32 || items != 1) return std::nullopt;
  return static_cast<pid_t>(*reinterpret_cast<const long*>(data));
}

bool TakesDelete(Display* d, Window w) {
  const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
  Atom* protocols = nullptr;
  int count = 0;
  if (XGetWMProtocols(d, w, &protocols, &count) == 0) return false;
  const std::unique_ptr<Atom, TXFree> owned(protocols);
  return std::find(protocols, protocols + count, deleteWindow) != protocols + count;
}

// The viewable top-level window of pid that a window manager would frame; Qt's leader and
// clipboard windows are never viewable.
std::optional<Window> ClientWindow(Display* d, pid_t pid) {
  Window root = DefaultRootWindow(d);
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &count) == 0) return std::nullopt;
  const std::unique_ptr<Window, TXFree> owned(children);
  for (unsigned i = 0; i < count; ++i) {
    const Window w = children[i];
    if (Viewable(d, w) && WindowPid(d, w) == pid && TakesDelete(d, w)) return w;
  }
  return std::nullopt;
}

std::optional<Window> WaitForWindow(Display* d, pid_t pid, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    if (const auto w = ClientWindow(d, pid)) return w;
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool SendDelete(Display* d, Window w) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(d, w, False, NoEventMask, &event) != 0;
  XSync(d, False);
  return sent;
}

// One channel of a pixel, scaled to 0..255 whatever the visual's channel width.
unsigned Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

struct TRgb {
  unsigned r, g, b;
  bool operator==(const TRgb&) const = default;
};

struct TImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// Whether the window shows colour anywhere in the rectangle (window coordinates).
bool Shows(Display* d, Window w, int x, int y, unsigned width, unsigned height, TRgb colour) {
  const std::unique_ptr<XImage, TImageDeleter> image(
      XGetImage(d, w, x, y, width, height, AllPlanes, ZPixmap));
  if (!image) return false;
  for (unsigned row = 0; row < height; ++row) {
    for (unsigned col = 0; col < width; ++col) {
      const unsigned long p = XGetPixel(image.get(), static_cast<int>(col), static_cast<int>(row));
      if (TRgb{Channel(p, image->red_mask), Channel(p, image->green_mask),
               Channel(p, image->blue_mask)} == colour) {
        return true;
      }
    }
  }
  return false;
}

// Bands of the image boxes (client coordinates, sizes) through the first picture's dashes and
// the chart's middle line, and the colour each must show. Narrow, so that looking costs the
// server and the machine little while the program starts.
struct TCheck {
  int x, y;
  unsigned width, height;
  TRgb colour;
};
constexpr std::array<TCheck, 4> kFirstPicture{{
    {8, 66 + 64, 409, 6, {255, 255, 0}},   // humidity read-out, 409 x 137 at 8,66
    {8, 209 + 64, 409, 6, {0, 255, 0}},    // temperature read-out, at 8,209
    {8, 353 + 64, 409, 6, {0, 255, 255}},  // dew point read-out, at 8,353
    {527, 66 + 210, 338, 5, {255, 0, 0}},  // the chart's 50 line; 338 x 424 at 527,66
}};

bool Painted(Display* d, Window w) {
  return std::all_of(kFirstPicture.begin(), kFirstPicture.end(), [&](const TCheck& c) {
    return Shows(d, w, c.x, c.y, c.width, c.height, c.colour);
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

int FirstPaint(Display* d, char** program) {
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
  std::optional<Window> window;
  double mapped = -1;
  double painted = -1;
  while (Clock::now() < limit) {
    if (!window) {
      window = ClientWindow(d, pid);
      if (window) mapped = ms();
    }
    if (window && Painted(d, *window)) {
      painted = ms();
      break;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (window) SendDelete(d, *window);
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
  XSetErrorHandler(IgnoreErrors);
  const TDisplay display(XOpenDisplay(nullptr));
  if (!display) {
    std::fputs("vx_window_tool: cannot open the display\n", stderr);
    return 1;
  }
  Display* d = display.get();
  if (command == "first-paint") return FirstPaint(d, argv + 2);

  const auto pid = argc == 3 ? ParsePid(argv[2]) : std::nullopt;
  if (!pid || (command != "find" && command != "close")) return Usage();
  const auto window = WaitForWindow(d, *pid, std::chrono::seconds(10));
  if (!window) {
    std::fprintf(stderr, "vx_window_tool: no window of process %d\n", static_cast<int>(*pid));
    return 1;
  }
  if (command == "find") {
    std::printf("%lu\n", static_cast<unsigned long>(*window));
    return 0;
  }
  return SendDelete(d, *window) ? 0 : 1;
}
