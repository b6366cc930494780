#include "src/commands/dispatch.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include <array>
#include <exception>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "protocol/wire/record_reader.h"
#include "src/commands/link.h"

namespace app {
namespace {

// The page's argument object of one call, read by the keys its command's entry lists.
struct Arguments {
  std::string_view command;
  const protocol::Json& args;
  std::span<const std::string_view> keys;  // the command's parameters in order

  template <class T>
  protocol::Result<T> read(std::size_t i) const {
    return read(keys[i], std::type_identity<T>());
  }

 private:
  protocol::Result<const protocol::Json*> required(std::string_view key) const {
    const protocol::Json* value = args.find(key);
    if (!value) return protocol::fail(missing_argument_text(command, key));
    return value;
  }

  protocol::Failure invalid(std::string_view key, std::string_view reason) const {
    return protocol::fail(invalid_argument_text(command, key, reason));
  }

  protocol::Result<std::string> read(std::string_view key, std::type_identity<std::string>) const {
    auto value = required(key);
    if (!value) return value.failure();
    if (const std::string* s = (*value)->string()) return *s;
    return invalid(key, protocol::invalid_type(**value, "a string").text);
  }

  protocol::Result<bool> read(std::string_view key, std::type_identity<bool>) const {
    auto value = required(key);
    if (!value) return value.failure();
    if (const bool* b = (*value)->boolean()) return *b;
    return invalid(key, protocol::invalid_type(**value, "a boolean").text);
  }

  protocol::Result<protocol::FirewallConfig> read(std::string_view key,
                                                  std::type_identity<protocol::FirewallConfig>) const {
    auto value = required(key);
    if (!value) return value.failure();
    auto firewall = protocol::from_json<protocol::FirewallConfig>(**value, protocol::JsonSource::argument);
    if (!firewall) return invalid(key, firewall.error());
    return firewall;
  }

  // Missing or null means none were given.
  protocol::Result<std::optional<protocol::Thresholds>> read(
      std::string_view key, std::type_identity<std::optional<protocol::Thresholds>>) const {
    const protocol::Json* value = args.find(key);
    if (!value || value->is_null()) return std::optional<protocol::Thresholds>();
    if (!value->object() && !value->array())
      return invalid(key, protocol::invalid_type(*value, "struct Thresholds").text);
    auto thresholds = protocol::from_json<protocol::Thresholds>(*value, protocol::JsonSource::argument);
    if (!thresholds) return invalid(key, thresholds.error());
    return std::optional<protocol::Thresholds>(*thresholds);
  }
};

// The parameters a command takes from the page: those after `app`, and after
// `link` for a command that takes the Link.
template <class F>
struct PageParameters;
template <class... P>
struct PageParameters<asio::awaitable<CommandResult> (*)(App, Link&, P...)> {
  using type = std::tuple<std::decay_t<P>...>;
  static constexpr bool takes_link = true;
};
template <class... P>
struct PageParameters<asio::awaitable<CommandResult> (*)(App, P...)> {
  using type = std::tuple<std::decay_t<P>...>;
  static constexpr bool takes_link = false;
};

// Every argument, or the failure of the first one in order that cannot be read.
template <class... T, std::size_t... I>
protocol::Result<std::tuple<T...>> read_arguments(const Arguments& a, std::type_identity<std::tuple<T...>>,
                                                  std::index_sequence<I...>) {
  std::tuple<protocol::Result<T>...> read{a.read<T>(I)...};  // braces: read in order
  std::optional<protocol::Failure> failure;
  ((failure || std::get<I>(read) ? void() : void(failure = std::get<I>(read).failure())), ...);
  if (failure) return *failure;
  return std::tuple<T...>(std::move(*std::get<I>(read))...);
}

// Reads the arguments of `command` and runs it.
template <auto command>
asio::awaitable<CommandResult> run_task(App app, Link& link, Arguments a) {
  using Call = PageParameters<decltype(command)>;
  using Values = typename Call::type;
  auto values = read_arguments(a, std::type_identity<Values>(),
                               std::make_index_sequence<std::tuple_size_v<Values>>());
  if (!values) co_return values.failure();
  co_return co_await std::apply(
      [&](auto&... v) {
        if constexpr (Call::takes_link)
          return command(app, link, std::move(v)...);
        else
          return command(app, std::move(v)...);
      },
      *values);
}

// A command answered on the calling (main) thread before dispatch returns.
using OnCallingThread = CommandResult (*)(const App&);
// A command run as a detached task on the app's workers.
using OnWorkers = asio::awaitable<CommandResult> (*)(App, Link&, Arguments);

using Keys = std::array<std::string_view, 3>;

struct Command {
  std::string_view name;
  Keys arguments;  // the page's keys, in the order the command takes them
  std::variant<OnCallingThread, OnWorkers> run;  // what runs it, and so where
  std::array<bool, 3> optional{};  // by key: missing or null is read as none
};

template <class T>
constexpr bool kOptional = false;
template <class T>
constexpr bool kOptional<std::optional<T>> = true;

// The row of a command run on the workers. `keys` names each parameter the command
// takes from the page, in order; a row that names more or fewer does not compile.
template <auto command>
consteval Command on_workers(std::string_view name, Keys keys) {
  using Values = typename PageParameters<decltype(command)>::type;
  constexpr std::size_t taken = std::tuple_size_v<Values>;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i].empty() != (i >= taken)) throw "the row's keys are not the command's parameters";
  Command row{name, keys, run_task<command>};
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((row.optional[I] = kOptional<std::tuple_element_t<I, Values>>), ...);
  }(std::make_index_sequence<taken>());
  return row;
}

constexpr Command kCommands[] = {
    {"app_info", {}, app_info},
    on_workers<dashboard>("dashboard", {}),
    on_workers<discover>("discover", {}),
    on_workers<probe_core>("probe_core", {"address"}),
    on_workers<pair_core>("pair_core", {"id", "address"}),
    on_workers<forget_core>("forget_core", {}),
    on_workers<answer_ask>("answer_ask", {"id", "allow"}),
    on_workers<release_host>("release_host", {"host"}),
    on_workers<approve_host>("approve_host", {"host", "hwid"}),
    on_workers<identify_host>("identify_host", {"host"}),
    on_workers<configure_core>("configure_core", {"name", "firewall", "thresholds"}),
    on_workers<open_record>("open_record", {}),
};

const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

CommandResult thrown_failure(std::string_view name, const std::exception& e) {
  return protocol::fail(command_threw_text(name, e.what()));
}

// One detached command task: it always settles the call, whatever the command does.
asio::awaitable<void> command_task(App app, Link& link, OnWorkers run, std::span<const std::string_view> keys,
                                   CommandCall call) {
  CommandResult outcome = protocol::fail("");
  try {
    outcome = co_await run(app, link, Arguments{call.name, call.args, keys});
  } catch (const std::exception& e) {
    outcome = thrown_failure(call.name, e);
  }
  call.settle(std::move(outcome));
}

}  // namespace

bool is_command(std::string_view name) { return find_command(name) != nullptr; }

std::vector<CommandKeys> command_keys() {
  std::vector<CommandKeys> all;
  for (const Command& command : kCommands) {
    CommandKeys& keys = all.emplace_back(CommandKeys{command.name, {}, {}});
    for (std::size_t i = 0; i < command.arguments.size() && !command.arguments[i].empty(); ++i) {
      keys.keys.push_back(command.arguments[i]);
      if (command.optional[i]) keys.optional.push_back(command.arguments[i]);
    }
  }
  return all;
}

bool invoke_dispatcher(const App& app, Link& link, CommandCall& call) {
  const Command* command = find_command(call.name);
  if (!command) return false;
  CommandCall taken = std::move(call);
  if (const OnCallingThread* run = std::get_if<OnCallingThread>(&command->run)) {
    CommandResult outcome = protocol::fail("");
    try {
      outcome = (*run)(app);
    } catch (const std::exception& e) {
      outcome = thrown_failure(taken.name, e);
    }
    taken.settle(std::move(outcome));
    return true;
  }
  asio::co_spawn(*app.workers,
                 command_task(app, link, std::get<OnWorkers>(command->run), command->arguments, std::move(taken)),
                 asio::detached);
  return true;
}

}  // namespace app
