// One running program per session, as GtkApplication keeps it: the first start owns the
// app's name on the session bus; a later start asks that one to bring its window to the
// front and ends. Beside the bus, one program per data directory: a lock on it, held for
// the process's life, refuses a start that the bus could not hand over (no bus, or a
// first program that does not answer). Main thread only, once GTK is up.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "src/state/data_dir.h"

namespace app {

struct Shell;

struct Instance {
  GtkApplication* application = nullptr;  // held for the life of the process
  bool handed_over = false;                // another process runs the window
  std::string bus_trouble;                 // why the bus could not tell, when it failed
  DataDir data;                            // locked, for the life of the process
};

// Registers `id` on the session bus. When another process holds it, that one is activated
// and `handed_over` is set. Without a session bus, or when registering fails (a warning,
// and `bus_trouble`), the data directory's lock decides.
Instance claim_instance(const std::string& id);

// Locks the data directory of `id` for the life of the process. False, after an ERROR
// line that says why no window opens, when another program holds it. A directory that
// cannot be opened is left to the commands, which fail with its text.
bool hold_data_dir(Instance& instance, const std::string& id);

// From now on an activation by a later start brings the shell's window to the front.
void raise_on_activation(Instance& instance, Shell& shell);

}  // namespace app
