// One running program per session, as GtkApplication keeps it: the first start owns the
// app's name on the session bus; a later start asks that one to bring its window to the
// front and ends. Main thread only, once GTK is up.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace app {

struct Shell;

struct Instance {
  GtkApplication* application = nullptr;  // held for the life of the process
  bool handed_over = false;                // another process runs the window
};

// Registers `id` on the session bus. When another process holds it, that one is activated
// and `handed_over` is set. Without a session bus, or when registering fails, the program
// runs on its own, after a warning when the bus was there.
Instance claim_instance(const std::string& id);

// From now on an activation by a later start brings the shell's window to the front.
void raise_on_activation(Instance& instance, Shell& shell);

}  // namespace app
