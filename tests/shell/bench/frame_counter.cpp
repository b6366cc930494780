#include "shell/bench/frame_counter.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <utility>

namespace app {

struct FrameCounter::X {
  Display* dpy = nullptr;
  int event_base = 0;
  Damage damage = 0;
};

FrameCounter::FrameCounter(std::string display) : display_(std::move(display)), x_(std::make_unique<X>()) {}

FrameCounter::~FrameCounter() { stop(); }

bool FrameCounter::start() {
  x_->dpy = XOpenDisplay(display_.c_str());
  int error_base = 0;
  if (!x_->dpy || !XDamageQueryExtension(x_->dpy, &x_->event_base, &error_base)) return false;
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
    XCloseDisplay(x_->dpy);
    x_->dpy = nullptr;
  }
}

void FrameCounter::run() {
  pollfd p{ConnectionNumber(x_->dpy), POLLIN, 0};
  while (running_) {
    while (XPending(x_->dpy) > 0) {
      XEvent event;
      XNextEvent(x_->dpy, &event);
      if (event.type == x_->event_base + XDamageNotify) {
        ++frames_;
        XDamageSubtract(x_->dpy, x_->damage, None, None);
        XFlush(x_->dpy);
      }
    }
    ::poll(&p, 1, 50);
  }
}

}  // namespace app
