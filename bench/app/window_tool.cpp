// vx_window_tool: what a window manager and a stopwatch would do to the program's window.
//
//   vx_window_tool find PID    print the id of PID's top-level window (the one that takes
//                              WM_DELETE_WINDOW), waiting up to 10 s for it to be viewable
//   vx_window_tool close PID   send that window WM_DELETE_WINDOW, as a close box would
//
// Without a window manager `xdotool windowclose` destroys the window under the program and
// alt+F4 goes nowhere, so the orderly close needs the client message sent by hand.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/types.h>

#include <algorithm>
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

std::optional<pid_t> ParsePid(std::string_view text) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

int Usage() {
  std::fputs("Usage: vx_window_tool find PID | close PID\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const std::string_view command = argv[1];
  const auto pid = ParsePid(argv[2]);
  if (!pid || (command != "find" && command != "close")) return Usage();

  XSetErrorHandler(IgnoreErrors);
  const TDisplay display(XOpenDisplay(nullptr));
  if (!display) {
    std::fputs("vx_window_tool: cannot open the display\n", stderr);
    return 1;
  }
  Display* d = display.get();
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
