// The shell's answers to the plugin commands that the permission table lets a page
// call. The shell carries no plugins: it answers the commands that only read a fact it
// already knows (the app's identity, its window's title, size, position, scale and
// state, the theme) and fails every other one as not available. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "src/app_context.h"
#include "src/commands/commands.h"
#include "src/failure_texts.h"

namespace app {

// The calling window as GTK reports it, in logical pixels.
struct WindowFacts {
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;                    // the client area
  int outer_x = 0, outer_y = 0, outer_width = 0, outer_height = 0;  // with its frame
  int scale = 1;                                              // physical pixels per logical one
  bool focused = false, maximized = false, fullscreen = false, visible = false;
  bool dark = false;  // the theme GTK draws the window with
};

WindowFacts read_window_facts(GtkWindow* window);

// The result of an allowed plugin call; sizes and positions in physical pixels.
CommandResult answer_plugin_call(std::string_view key, const Identity& identity,
                                 const WindowFacts& window);

}  // namespace app
