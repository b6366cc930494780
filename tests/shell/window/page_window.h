// What the real-window tests share: scripts run in the page with their results as
// JSON, and pictures of the window when OSTREL_SCREENSHOT_DIR names a folder.
// Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "protocol/json/json.h"
#include "protocol/json/json_reader.h"
#include "shell/window_driver.h"

namespace app {

// Runs `body` as an async function in the page and returns its result as JSON.
inline std::string evaluate(WebKitWebView* view, const std::string& body) {
  PageEvaluation e = evaluate_in_page(view, body);
  EXPECT_EQ(e.error, "") << body;
  return e.json;
}

inline protocol::Json evaluate_json(WebKitWebView* view, const std::string& body) {
  std::string text = evaluate(view, body);
  protocol::Result<protocol::Json> json = protocol::parse_json(text);
  EXPECT_TRUE(json) << text;
  return json ? *json : protocol::Json();
}

inline void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  auto* path = static_cast<std::pair<std::string, bool>*>(data);
  if (surface) {
    cairo_surface_write_to_png(surface, path->first.c_str());
    cairo_surface_destroy(surface);
  }
  path->second = true;
}

// Saves what the window shows when OSTREL_SCREENSHOT_DIR names a folder: the web
// view's own picture and the whole virtual screen.
inline void save_screenshot(WebKitWebView* view, const char* name) {
  const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  std::pair<std::string, bool> target{std::string(dir) + "/" + name + ".png", false};
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, on_snapshot, &target);
  spin_until([&] { return target.second; });
  spin_until([] { return false; }, 1);  // let the screen catch up
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* screen = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                 gdk_window_get_height(root));
  if (screen) {
    gdk_pixbuf_save(screen, (std::string(dir) + "/" + name + "-screen.png").c_str(), "png",
                    nullptr, nullptr);
    g_object_unref(screen);
  }
}

}  // namespace app
