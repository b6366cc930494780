// Helpers that drive the real window from tests and benchmarks: a virtual X server
// of their own, the GTK main loop, and scripts run in the page. Main thread only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

namespace app {

// An Xvfb on a free display, with DISPLAY and the XDG folders pointed at it and at a
// fresh temporary home.
struct VirtualX {
  pid_t pid = -1;
  std::string home;

  bool start() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);
      std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return false;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    std::string dir = (std::filesystem::temp_directory_path() / "ostrel-window-XXXXXX").string();
    if (!::mkdtemp(dir.data())) return false;
    home = dir;
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
    return true;
  }

  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
    std::error_code ec;
    if (!home.empty()) std::filesystem::remove_all(home, ec);
  }
};

// Runs the main loop until `done` holds or the time is up.
template <class Done>
bool spin_until(Done done, int seconds = 20) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct PageEvaluation {
  bool done = false;
  std::string json;   // the result as JSON ("undefined" when it has none)
  std::string error;  // why there is no result
};

inline void on_page_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  auto* e = static_cast<PageEvaluation*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) {
    char* json = jsc_value_to_json(value, 0);
    e->json = json ? json : "undefined";
    g_free(json);
    g_object_unref(value);
  } else {
    e->error = error ? error->message : "no value";
    if (error) g_error_free(error);
  }
  e->done = true;
}

// Runs `body` as an async function in the page and waits for its result.
inline PageEvaluation evaluate_in_page(WebKitWebView* view, const std::string& body) {
  PageEvaluation e;
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_page_evaluated, &e);
  if (!spin_until([&] { return e.done; })) e.error = "timed out";
  return e;
}

// Presses and releases one key (a GDK_KEY_ value) in `window`, as the keyboard does:
// GTK hands the events to the focused widget, and the page sees trusted key events.
inline void press_key(GtkWindow* window, guint keyval, GdkModifierType modifiers = GdkModifierType(0)) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDisplay* display = gdk_window_get_display(surface);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
  const bool shifted = count > 0 && keys[0].level == 1;
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(surface));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = modifiers | (shifted ? GDK_SHIFT_MASK : 0);
    event->key.keyval = keyval;
    event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    event->key.group = count > 0 ? static_cast<guint8>(keys[0].group) : 0;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
}

// Types ASCII `text` key by key.
inline void type_keys(GtkWindow* window, std::string_view text) {
  for (char c : text) press_key(window, gdk_unicode_to_keyval(static_cast<unsigned char>(c)));
}

}  // namespace app
