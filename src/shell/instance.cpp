/*
 * Decides whether this start of the program may open a window, first over the session bus and then
 * by a lock on the data directory. claim_instance comes first: it leaves in Instance the
 * application object and the bus error that hold_data_dir puts into its message.
 * raise_on_activation comes once the Shell exists and swaps the activation handler that
 * claim_instance connected for one that raises the window.
 */
#include "src/shell/instance.h"

#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "src/shell/log.h"
#include "src/shell/shell.h"

namespace app {
namespace {

// data is the Shell given to raise_on_activation; it must live as long as activations can arrive.
void on_activate(GApplication*, gpointer data) {
  GtkWindow* window = shell_window(*static_cast<Shell*>(data));
  if (!window) return;  // closing already
  gtk_window_present(window);
  log_event(LogLevel::info, kLogTarget, "another start of the program: the window was brought to the front");
}

// Before the window exists an activation has nothing to show: the window comes up anyway.
void on_early_activate(GApplication*, gpointer) {}

}  // namespace

Instance claim_instance(const std::string& id) {
  Instance instance;
  // An invalid id leaves application null and handed_over false, so the start goes on without the
  // bus and raise_on_activation does nothing.
  if (!g_application_id_is_valid(id.c_str())) return instance;
  instance.application = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  // Connected before registering, so an activation that arrives early finds a handler; GLib warns
  // when there is none.
  g_signal_connect(instance.application, "activate", G_CALLBACK(on_early_activate), nullptr);
  GError* error = nullptr;
  // With no session bus GLib registers the app on its own, as a non-unique one.
  if (!g_application_register(G_APPLICATION(instance.application), nullptr, &error)) {
    instance.bus_trouble = error ? error->message : "unknown failure";
    log_event(LogLevel::warn, kLogTarget,
              "the program could not register on the session bus: " + instance.bus_trouble);
    if (error) g_error_free(error);
    g_object_unref(instance.application);
    // Null tells raise_on_activation that there is nothing to connect to.
    instance.application = nullptr;
    return instance;
  }
  if (!g_application_get_is_remote(G_APPLICATION(instance.application))) return instance;
  instance.handed_over = true;
  g_application_activate(G_APPLICATION(instance.application));
  // The activation is a message on the bus: sent before the process ends.
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(instance.application)))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  log_event(LogLevel::info, kLogTarget, "the program is running already: its window was asked to come to the front");
  return instance;
}

bool hold_data_dir(Instance& instance, const std::string& id) {
  protocol::Result<DataDir> dir = data_dir(id);
  if (!dir) return true;
  // LOCK_NB makes a held lock fail at once instead of waiting. The lock lasts as long as the open
  // descriptor, so the directory moves into instance.
  if (::flock(dir->fd(), LOCK_EX | LOCK_NB) == 0) {
    instance.data = std::move(dir.value());
    return true;
  }
  // EWOULDBLOCK alone means that someone else holds the lock. After any other error the start goes
  // on without a lock, and instance.data stays as it was.
  if (errno != EWOULDBLOCK) {
    log_event(LogLevel::warn, kLogTarget, std::string("the data directory cannot be locked: ") + std::strerror(errno));
    return true;
  }
  const std::string why = instance.bus_trouble.empty() ? "no session bus reaches it"
                                                       : "it did not answer on the session bus: " + instance.bus_trouble;
  log_event(LogLevel::error, kLogTarget,
            "the program is running already with the data directory " + dir->path().string() +
                ", so this start opens no window",
            {{"why", why}});
  return false;
}

void raise_on_activation(Instance& instance, Shell& shell) {
  if (!instance.application) return;
  // Matches on both the function and the data pointer, so the nullptr here must equal the one
  // given when claim_instance connected it.
  g_signal_handlers_disconnect_by_func(instance.application, reinterpret_cast<gpointer>(on_early_activate),
                                       nullptr);
  g_signal_connect(instance.application, "activate", G_CALLBACK(on_activate), &shell);
}

}  // namespace app
