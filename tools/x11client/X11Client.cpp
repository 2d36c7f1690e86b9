#include "tools/x11client/X11Client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>

namespace vx {
namespace {

// A window may vanish between two requests; Xlib's default handler would end the process.
int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
}

struct TDisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

struct TXFree {
  void operator()(void* data) const { XFree(data); }
};

bool Viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

// One channel of a pixel, scaled to 0..255 whatever the visual's channel width.
int Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long top = mask >> shift;
  return static_cast<int>(((pixel & mask) >> shift) * 255 / top);
}

}  // namespace

struct TX11Client::TImpl {
  std::unique_ptr<Display, TDisplayCloser> Connection;
  Atom WmProtocols = 0;
  Atom WmDeleteWindow = 0;
  Atom NetWmPid = 0;
};

TX11Client::TX11Client(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}

TX11Client::~TX11Client() = default;

std::unique_ptr<TX11Client> TX11Client::Connect(const std::string& display) {
  XSetErrorHandler(IgnoreErrors);
  auto impl = std::make_unique<TImpl>();
  impl->Connection.reset(XOpenDisplay(display.c_str()));
  if (!impl->Connection) return nullptr;
  Display* d = impl->Connection.get();
  impl->WmProtocols = XInternAtom(d, "WM_PROTOCOLS", False);
  impl->WmDeleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
  impl->NetWmPid = XInternAtom(d, "_NET_WM_PID", False);
  return std::unique_ptr<TX11Client>(new TX11Client(std::move(impl)));
}

std::optional<TWindowId> TX11Client::FindClientWindow(pid_t pid) {
  Display* d = impl_->Connection.get();
  Window root = DefaultRootWindow(d);
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &count) == 0) return std::nullopt;
  const std::unique_ptr<Window, TXFree> owned(children);
  for (unsigned i = 0; i < count; ++i) {
    const Window window = children[i];
    if (!Viewable(d, window)) continue;

    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, window, impl_->NetWmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) != Success) {
      continue;
    }
    const std::unique_ptr<unsigned char, TXFree> ownedData(data);
    // Format-32 properties arrive as an array of long.
    if (type != XA_CARDINAL || format != 32 || items != 1 ||
        static_cast<pid_t>(*reinterpret_cast<const long*>(data)) != pid) {
      continue;
    }

    Atom* protocols = nullptr;
    int protocolCount = 0;
    if (XGetWMProtocols(d, window, &protocols, &protocolCount) == 0) continue;
    const std::unique_ptr<Atom, TXFree> ownedProtocols(protocols);
    if (std::find(protocols, protocols + protocolCount, impl_->WmDeleteWindow) !=
        protocols + protocolCount) {
      return window;
    }
  }
  return std::nullopt;
}

bool TX11Client::SendDeleteWindow(TWindowId window) {
  Display* d = impl_->Connection.get();
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(d, window, &attributes) == 0) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = impl_->WmProtocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(impl_->WmDeleteWindow);
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(d, window, False, NoEventMask, &event) != 0;
  XSync(d, False);
  return sent;
}

bool TX11Client::IsMapped(TWindowId window) {
  return Viewable(impl_->Connection.get(), window);
}

QImage TX11Client::Grab(TWindowId window, QRect rect) {
  Display* d = impl_->Connection.get();
  if (!Viewable(d, window)) return {};
  XImage* image = XGetImage(d, window, rect.x(), rect.y(), static_cast<unsigned>(rect.width()),
                            static_cast<unsigned>(rect.height()), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  QImage out(rect.size(), QImage::Format_RGB32);
  for (int y = 0; y < rect.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < rect.width(); ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      line[x] = qRgb(Channel(pixel, image->red_mask), Channel(pixel, image->green_mask),
                     Channel(pixel, image->blue_mask));
    }
  }
  XDestroyImage(image);
  return out;
}

}  // namespace vx
