#pragma once
// A small X client that treats the program's window as a window manager and a screen grabber
// would. Xlib stays inside X11Client.cpp: its macros (None, Status, Bool) clash with our names.

#include <sys/types.h>

#include <QImage>
#include <QRect>
#include <memory>
#include <optional>
#include <string>

namespace vx {

using TWindowId = unsigned long;

class TX11Client {
 public:
  // Null when the display cannot be opened.
  static std::unique_ptr<TX11Client> Connect(const std::string& display);
  ~TX11Client();
  TX11Client(const TX11Client&) = delete;
  TX11Client& operator=(const TX11Client&) = delete;

  // The viewable top-level window of process pid that takes WM_DELETE_WINDOW: the one a
  // window manager would frame. Qt's leader and selection windows do not qualify.
  std::optional<TWindowId> FindClientWindow(pid_t pid);

  // What a window manager sends for the close box: a WM_PROTOCOLS ClientMessage carrying
  // WM_DELETE_WINDOW. False when the window is gone.
  bool SendDeleteWindow(TWindowId window);

  // Whether the window exists and is mapped (with all its ancestors).
  bool IsMapped(TWindowId window);

  // The window's pixels inside rect (window coordinates), as RGB32; null when the window is gone
  // or not viewable.
  QImage Grab(TWindowId window, QRect rect);

 private:
  struct TImpl;
  explicit TX11Client(std::unique_ptr<TImpl> impl);
  std::unique_ptr<TImpl> impl_;
};

}  // namespace vx
