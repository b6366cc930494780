#include "src/shell/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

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

}  // namespace

StartOptions read_start_options(int argc, const char* const* argv) {
  StartOptions options;
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], "--automation") == 0) {
      options.automation = kAutomationBuilt;
      options.automation_refused = !kAutomationBuilt;
    }
  options.single_instance = !options.automation;
  return options;
}

void run(const StartupSteps& steps, const StartOptions& options) {
  install_log();  // a second installation is refused and ignored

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
    if (instance.handed_over) return;
  }

  auto build = steps.build ? steps.build : build_shell;
  protocol::Result<ShellPtr> shell = build(std::move(builder), std::move(context));
  if (!shell) {
    log_event(LogLevel::error, kLogTarget, "ostrel stopped with an error", {{"err", shell.error()}});
    return;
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
