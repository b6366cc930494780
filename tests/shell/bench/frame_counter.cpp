/*
 * Opens an X connection of its own, asks for damage reports on the root window, and has a thread
 * tally one frame per report and the area of its rectangles. start() hands the connection to that
 * thread, and stop() joins it before freeing anything, so the two sides do not use the connection
 * at once.
 */
#include "shell/bench/frame_counter.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <utility>

namespace app {

struct FrameCounter::X {
  Display* dpy = nullptr;
  int event_base = 0;
  Damage damage = 0;
  XserverRegion parts = 0;  // receives what each report covered
};

FrameCounter::FrameCounter(std::string display) : display_(std::move(display)), x_(std::make_unique<X>()) {}

FrameCounter::~FrameCounter() { stop(); }

bool FrameCounter::start() {
  x_->dpy = XOpenDisplay(display_.c_str());
  int error_base = 0;
  int fixes_base = 0, fixes_error = 0;
  if (!x_->dpy || !XDamageQueryExtension(x_->dpy, &x_->event_base, &error_base) ||
      !XFixesQueryExtension(x_->dpy, &fixes_base, &fixes_error))
    return false;
  x_->parts = XFixesCreateRegion(x_->dpy, nullptr, 0);
  // Reported once until taken back: each report taken back at once is one frame.
  x_->damage = XDamageCreate(x_->dpy, DefaultRootWindow(x_->dpy), XDamageReportNonEmpty);
  XFlush(x_->dpy);
  thread_ = std::thread([this] { run(); });
  return true;
}

void FrameCounter::stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  if (x_->dpy) {
    if (x_->damage) XDamageDestroy(x_->dpy, x_->damage);
    if (x_->parts) XFixesDestroyRegion(x_->dpy, x_->parts);
    XCloseDisplay(x_->dpy);
    x_->dpy = nullptr;
  }
}

void FrameCounter::run() {
  pollfd p{ConnectionNumber(x_->dpy), POLLIN, 0};
  while (running_) {
    // Drains Xlib's own queue before polling: the round trip in XFixesFetchRegion can read events
    // off the socket, and poll would then not see them.
    while (XPending(x_->dpy) > 0) {
      XEvent event;
      XNextEvent(x_->dpy, &event);
      if (event.type == x_->event_base + XDamageNotify) {
        ++frames_;
        XDamageSubtract(x_->dpy, x_->damage, None, x_->parts);
        int count = 0;
        XRectangle* rects = XFixesFetchRegion(x_->dpy, x_->parts, &count);
        // Widened before multiplying, since 65535 * 65535 overflows an int.
        for (int i = 0; i < count; ++i) pixels_ += std::uint64_t{rects[i].width} * rects[i].height;
        if (rects) XFree(rects);
      }
    }
    ::poll(&p, 1, 50);
  }
}

}  // namespace app
