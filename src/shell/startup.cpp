#include "src/shell/startup.h"

#include <glib.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "korvend/quic/event_loop.h"
#include "src/commands/dispatch.h"
#include "src/commands/link.h"
#include "src/shell/asset_set.h"
#include "src/shell/instance.h"
#include "src/shell/log.h"

namespace app {
namespace {

constexpr size_t kDescriptionStack = 8 * 1024 * 1024;

struct DescriptionJob {
  const std::function<AppContext()>* describe;
  std::optional<AppContext> result;
};

[[noreturn]] void end_description(const char* why) {
  std::fflush(stdout);
  std::fprintf(stderr, "failed to create the application context: %s\n", why);
  std::fflush(stderr);
  std::_Exit(101);
}

void* describe_on_thread(void* data) {
  auto* job = static_cast<DescriptionJob*>(data);
  try {
    job->result = (*job->describe)();
  } catch (const std::exception& e) {
    end_description(e.what());
  } catch (...) {
    end_description("unknown failure");
  }
  return nullptr;
}

AppContext describe_app(const std::function<AppContext()>& describe) {
  DescriptionJob job{&describe, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kDescriptionStack);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, describe_on_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::fflush(stderr);
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.result) end_description("no description was made");
  return std::move(*job.result);
}

// WebKit opens a remote inspector server, which any local user can reach and run
// script in the page with, when one of these names an address.
void drop_remote_inspector() {
  for (const char* name : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"}) {
    if (!std::getenv(name)) continue;
    ::unsetenv(name);
    log_event(LogLevel::warn, kLogTarget,
              std::string("remote inspector refused: this build of the program leaves it out (") + name + ")");
  }
}

}  // namespace

StartOptions read_start_options(int argc, const char* const* argv) {
  StartOptions options;
  gboolean version = FALSE, automation = FALSE;
  const GOptionEntry entries[] = {
      {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Show the program's version", nullptr},
      // Shown only where it is built: the package's program refuses it.
      {"automation", 0, kAutomationBuilt ? 0 : G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_NONE, &automation,
       "Let WebKitWebDriver drive the window (for the project's tests)", nullptr},
      {}};
  GOptionContext* context = g_option_context_new(nullptr);
  g_option_context_set_summary(context,
                               "The owner's desktop app for a ZELK Core: one window that pairs with a Core on\n"
                               "the local network, shows its state and signs the owner's orders.");
  g_option_context_add_main_entries(context, entries, nullptr);
  gchar** args = g_new0(gchar*, static_cast<gsize>(argc) + 1);
  for (int i = 0; i < argc; ++i) args[i] = g_strdup(argv[i] ? argv[i] : "");
  GError* error = nullptr;
  auto refuse = [&](const std::string& why) {
    std::fprintf(stderr, "ostrel: %s\nRun \"ostrel --help\" to see its options.\n", why.c_str());
    options.exit_code = 1;
  };
  if (!g_option_context_parse_strv(context, &args, &error)) {
    refuse(error->message);
    g_error_free(error);
  } else if (args[0] && args[1]) {
    refuse(std::string("unexpected argument \"") + args[1] + "\": the program takes no files or addresses");
  } else if (version) {
    std::printf("ostrel %s\n", OSTREL_VERSION);
    options.exit_code = 0;
  }
  g_strfreev(args);
  g_option_context_free(context);
  options.automation = automation && kAutomationBuilt;
  options.automation_refused = automation && !kAutomationBuilt;
  options.single_instance = !options.automation;
  return options;
}

int run(const StartupSteps& steps, const StartOptions& options) {
  install_log();  // a second installation is refused and ignored
  if (!kAutomationBuilt) drop_remote_inspector();

  Builder builder;
  Link link;  // empty; the only managed state
  builder.link = &link;
  builder.handler = invoke_dispatcher;
  builder.automation = options.automation;
  if (options.automation)
    log_event(LogLevel::info, kLogTarget, "automation allowed: a WebDriver session may drive the window");
  if (options.automation_refused)
    log_event(LogLevel::warn, kLogTarget, "automation refused: this build of the program leaves it out");

  std::function<AppContext()> describe =
      steps.describe ? steps.describe : [] { return app_context(page_assets()); };
  AppContext context = describe_app(describe);

  // Without a display the build below fails and says so.
  Instance instance;
  if (options.single_instance && start_gtk(context.identity)) {
    instance = claim_instance(context.identity.identifier);
    if (instance.handed_over) return 0;
  }
  // One program per data directory, also where the bus could not tell (none, or a
  // first program that does not answer on it). A driven window stays a process of
  // the driver's own, beside any other.
  if (options.single_instance && !hold_data_dir(instance, context.identity.identifier)) return 1;

  auto build = steps.build ? steps.build : build_shell;
  protocol::Result<ShellPtr> shell = build(std::move(builder), std::move(context));
  if (!shell) {
    log_event(LogLevel::error, kLogTarget, "ostrel stopped with an error", {{"err", shell.error()}});
    return 1;
  }
  if (*shell) raise_on_activation(instance, **shell);
  int code = run_shell();
  // The link's loops first: once the pools are gone, what a loop would hand
  // back to them (a late reply) would have nowhere to go.
  korvend::stop_event_loops();
  shell->reset();
  std::fflush(stdout);
  std::exit(code);
}

}  // namespace app
