/*
 * Answers a page's plugin call in two steps: a snapshot of the GTK window is taken first, then the
 * call's key picks one fact from it, or from the app's identity, and writes that as JSON text. The
 * snapshot holds logical pixels, and scaling happens only when a pair is written. Nothing here
 * checks permissions, so the caller must do that before asking for an answer.
 */
#include "src/shell/plugin_calls.h"

#include <algorithm>
#include <cstdlib>

#include "protocol/json/json_writer.h"

namespace app {
namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool dark_theme() {
  // A non-empty GTK_THEME decides alone, before the settings are asked: "Adwaita:dark" gives true,
  // and plain "Adwaita" gives false even when the settings prefer dark.
  if (const char* forced = std::getenv("GTK_THEME"); forced && *forced)
    return ends_with(forced, ":dark");
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  // g_object_get hands back its own copy of the string, or null, so it is freed below once the
  // comparison is done.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  bool dark = prefer_dark || (name && ends_with(name, "-dark"));
  g_free(name);
  return dark;
}

// Physical pixels; positions may be negative on a screen left of or above the primary one.
std::string pair_json(const char* a, int x, const char* b, int y, int scale) {
  // Widened before multiplying so that a large coordinate cannot overflow int. At scale 2, x =
  // -1920 and y = 10 give {"x":-3840,"y":20}. The keys are written unescaped, so pass plain
  // literals only.
  return std::string("{\"") + a + "\":" + std::to_string(static_cast<long long>(x) * scale) + ",\"" +
         b + "\":" + std::to_string(static_cast<long long>(y) * scale) + "}";
}

std::string string_json(std::string_view text) {
  std::string out;
  protocol::append_json_string(out, text);
  return out;
}

std::string bool_json(bool b) { return b ? "true" : "false"; }

}  // namespace

WindowFacts read_window_facts(GtkWindow* window) {
  WindowFacts f;
  // Without a window the defaults stand: empty title, zero sizes, scale 1, all states false, and
  // the theme is not looked up.
  if (!window) return f;
  const char* title = gtk_window_get_title(window);
  f.title = title ? title : "";
  gtk_window_get_size(window, &f.width, &f.height);
  // Stands in for the framed size until the window is realized and has a GdkWindow to ask.
  f.outer_width = f.width;
  f.outer_height = f.height;
  f.scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
  f.focused = gtk_window_is_active(window);
  f.maximized = gtk_window_is_maximized(window);
  f.visible = gtk_widget_get_visible(GTK_WIDGET(window));
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
    gdk_window_get_origin(gdk, &f.x, &f.y);
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    f.outer_x = frame.x;
    f.outer_y = frame.y;
    f.outer_width = frame.width;
    f.outer_height = frame.height;
    f.fullscreen = (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  } else {
    f.outer_x = f.x;
    f.outer_y = f.y;
  }
  f.dark = dark_theme();
  return f;
}

CommandResult answer_plugin_call(std::string_view key, const Identity& identity,
                                 const WindowFacts& w) {
  if (key == "plugin:app|name") return string_json(identity.product_name);
  if (key == "plugin:app|identifier") return string_json(identity.identifier);
  if (key == "plugin:app|version") return string_json(identity.version);
  if (key == "plugin:window|title") return string_json(w.title);
  if (key == "plugin:window|inner_size") return pair_json("width", w.width, "height", w.height, w.scale);
  if (key == "plugin:window|outer_size") return pair_json("width", w.outer_width, "height", w.outer_height, w.scale);
  if (key == "plugin:window|inner_position") return pair_json("x", w.x, "y", w.y, w.scale);
  if (key == "plugin:window|outer_position") return pair_json("x", w.outer_x, "y", w.outer_y, w.scale);
  if (key == "plugin:window|scale_factor") return protocol::json_double_text(w.scale);
  if (key == "plugin:window|is_focused") return bool_json(w.focused);
  if (key == "plugin:window|is_maximized") return bool_json(w.maximized);
  if (key == "plugin:window|is_fullscreen") return bool_json(w.fullscreen);
  if (key == "plugin:window|is_visible") return bool_json(w.visible);
  if (key == "plugin:window|theme") return string_json(w.dark ? "dark" : "light");
  // A permitted key with no line above ends here too, as a failure that names it.
  return protocol::fail(not_available_text(key));
}

}  // namespace app
