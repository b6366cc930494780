#include "src/commands/dispatch.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include <exception>

#include "protocol/record_reader.h"
#include "src/commands/link.h"

namespace app {
namespace {

constexpr std::string_view kCommands[] = {
    "app_info",     "dashboard",     "discover",      "probe_core",
    "pair_core",    "forget_core",   "answer_ask",    "release_host",
    "approve_host", "identify_host", "configure_core", "open_record",
};

// Reads the page's arguments of one command, in the order the command takes them.
struct Arguments {
  std::string_view command;
  const protocol::Json& args;

  protocol::Result<const protocol::Json*> required(std::string_view key) const {
    const protocol::Json* value = args.find(key);
    if (!value) return protocol::fail(missing_argument_text(command, key));
    return value;
  }

  protocol::Result<std::string> string(std::string_view key) const {
    auto value = required(key);
    if (!value) return value.failure();
    if (const std::string* s = (*value)->string()) return *s;
    return protocol::fail(
        invalid_argument_text(command, key, protocol::invalid_type(**value, "a string").text));
  }

  protocol::Result<bool> boolean(std::string_view key) const {
    auto value = required(key);
    if (!value) return value.failure();
    if (const bool* b = (*value)->boolean()) return *b;
    return protocol::fail(
        invalid_argument_text(command, key, protocol::invalid_type(**value, "a boolean").text));
  }

  protocol::Result<protocol::FirewallConfig> firewall(std::string_view key) const {
    auto value = required(key);
    if (!value) return value.failure();
    auto firewall = protocol::from_json<protocol::FirewallConfig>(**value, protocol::JsonSource::argument);
    if (!firewall) return protocol::fail(invalid_argument_text(command, key, firewall.error()));
    return firewall;
  }

  // Missing or null means none were given.
  protocol::Result<std::optional<protocol::Thresholds>> thresholds(std::string_view key) const {
    const protocol::Json* value = args.find(key);
    if (!value || value->is_null()) return std::optional<protocol::Thresholds>();
    if (!value->object() && !value->array())
      return protocol::fail(invalid_argument_text(
          command, key, protocol::invalid_type(*value, "struct Thresholds").text));
    auto thresholds = protocol::from_json<protocol::Thresholds>(*value, protocol::JsonSource::argument);
    if (!thresholds) return protocol::fail(invalid_argument_text(command, key, thresholds.error()));
    return std::optional<protocol::Thresholds>(*thresholds);
  }
};

#define TAKE(var, expr)             \
  auto var = (expr);                \
  if (!var) co_return var.failure()

asio::awaitable<CommandResult> run_command(App app, Link& link, std::string name,
                                           protocol::Json args) {
  const Arguments a{name, args};
  if (name == "dashboard") co_return co_await dashboard(app, link);
  if (name == "discover") co_return co_await discover(app);
  if (name == "probe_core") {
    TAKE(address, a.string("address"));
    co_return co_await probe_core(app, std::move(*address));
  }
  if (name == "pair_core") {
    TAKE(id, a.string("id"));
    TAKE(address, a.string("address"));
    co_return co_await pair_core(app, link, std::move(*id), std::move(*address));
  }
  if (name == "forget_core") co_return co_await forget_core(app, link);
  if (name == "answer_ask") {
    TAKE(id, a.string("id"));
    TAKE(allow, a.boolean("allow"));
    co_return co_await answer_ask(app, link, std::move(*id), *allow);
  }
  if (name == "release_host") {
    TAKE(host, a.string("host"));
    co_return co_await release_host(app, link, std::move(*host));
  }
  if (name == "approve_host") {
    TAKE(host, a.string("host"));
    TAKE(hwid, a.string("hwid"));
    co_return co_await approve_host(app, link, std::move(*host), std::move(*hwid));
  }
  if (name == "identify_host") {
    TAKE(host, a.string("host"));
    co_return co_await identify_host(app, link, std::move(*host));
  }
  if (name == "configure_core") {
    TAKE(core_name, a.string("name"));
    TAKE(firewall, a.firewall("firewall"));
    TAKE(thresholds, a.thresholds("thresholds"));
    co_return co_await configure_core(app, link, std::move(*core_name), std::move(*firewall),
                                      std::move(*thresholds));
  }
  if (name == "open_record") co_return co_await open_record(app, link);
  co_return protocol::fail(unknown_command_text(name));
}

#undef TAKE

// One detached command task: it always settles the call, whatever the command does.
asio::awaitable<void> command_task(App app, Link& link, CommandCall call) {
  CommandResult outcome = protocol::fail("");
  try {
    outcome = co_await run_command(app, link, call.name, std::move(call.args));
  } catch (const std::exception& e) {
    outcome = protocol::fail(call.name + " failed: " + e.what());
  }
  call.settle(std::move(outcome));
}

}  // namespace

bool is_command(std::string_view name) {
  for (std::string_view command : kCommands)
    if (name == command) return true;
  return false;
}

bool invoke_dispatcher(const App& app, Link& link, CommandCall& call) {
  if (!is_command(call.name)) return false;
  CommandCall taken = std::move(call);
  if (taken.name == "app_info") {
    CommandResult outcome = protocol::fail("");
    try {
      outcome = app_info(app);
    } catch (const std::exception& e) {
      outcome = protocol::fail(std::string("app_info failed: ") + e.what());
    }
    taken.settle(std::move(outcome));
    return true;
  }
  asio::co_spawn(*app.workers, command_task(app, link, std::move(taken)), asio::detached);
  return true;
}

protocol::Failure command_error(std::string_view text) { return protocol::fail(std::string(text)); }

std::string unknown_command_text(std::string_view name) {
  return "unknown command " + std::string(name);
}

std::string missing_argument_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " is missing the argument " + std::string(key);
}

std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view reason) {
  return "invalid argument " + std::string(key) + " of command " + std::string(command) + ": " +
         std::string(reason);
}

}  // namespace app
