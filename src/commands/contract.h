// The contract between the page and the program, stated as data: every command with its
// argument keys (and which may be left out), every record's keys in the order they are
// written and its value before anything is set, every failure text the page may see and
// the ones it turns into its own words.
// The page tests read it from tests/ui/contract.json, which `ostrel_command --contract`
// writes. Pure; any thread.
#pragma once

#include <string>

namespace app {

// A JSON object, one entry a line: {"commands":{"pair_core":{"keys":["id","address"],
// "optional":[]},…},"records":{"PairResult":["confirmation_code","fingerprint"],…},
// "record_defaults":{"PairResult":{"confirmation_code":"","fingerprint":""},…},
// "failure_texts":{"kNoName":"give the Core a name",…},"failure_text_forms":
// {"unknown_command_text":{"params":["name"],"text":"unknown command {name}"},…},
// "texts_the_page_knows":["this app is not paired with a Core",…]}.
std::string contract_json();

}  // namespace app
