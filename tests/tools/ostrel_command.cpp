// ostrel_command: runs one command of the page through the program's own
// dispatcher, without the window, and prints its outcome.
//
//   ostrel_command NAME [ARGUMENTS_JSON]
//   ostrel_command --contract
//
// --contract prints what the page and the program agree on (src/commands/contract.h),
// the text of tests/ui/contract.json.
//
// The data directory comes from the environment ($XDG_DATA_HOME, else
// ~/.local/share, joined with the app identifier). A result is printed as its
// JSON text on standard output (exit 0); a failure's text goes to standard
// error (exit 1); a call the dispatcher refuses exits with 2.
//
// It runs in a network namespace of its own, where loopback is the only
// interface (it re-executes itself under unshare -rn unless it already runs in
// one): a command may browse for Cores, and it reaches only a Core started in
// the same namespace, as its tests do.
#include <asio/thread_pool.hpp>

#include <cstdio>
#include <future>
#include <iostream>
#include <string>
#include <string_view>

#include "protocol/json/json_reader.h"
#include "src/commands/contract.h"
#include "src/commands/dispatch.h"
#include "src/commands/link.h"
#include "src/state/data_dir.h"
#include "tools/private_network.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: " << argv[0] << " NAME [ARGUMENTS_JSON] | --contract\n";
    return 2;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--contract") {
    std::cout << app::contract_json();
    return 0;
  }
  if (!app::enter_private_network(argc, argv)) return 2;
  protocol::Json args = protocol::JsonObject{};
  if (argc == 3) {
    protocol::Result<protocol::Json> parsed = protocol::parse_json(argv[2]);
    if (!parsed) {
      std::cerr << "arguments: " << parsed.error() << "\n";
      return 2;
    }
    args = std::move(*parsed);
  }

  asio::thread_pool workers(2);
  asio::thread_pool blocking(2);
  app::App app{app::kAppIdentifier, &workers, &blocking};
  app::Link link;

  std::promise<app::CommandResult> settled;
  std::future<app::CommandResult> outcome = settled.get_future();
  app::CommandCall call{argv[1], std::move(args),
                        [&settled](app::CommandResult result) { settled.set_value(std::move(result)); }};
  if (!app::invoke_dispatcher(app, link, call)) {
    std::cerr << app::unknown_command_text(argv[1]) << "\n";
    return 2;
  }
  app::CommandResult result = outcome.get();
  if (!result) {
    std::cerr << result.error() << "\n";
    return 1;
  }
  std::cout << *result << "\n";
  return 0;
}
