// The page-to-program channel's wire form. The page's bridge posts one JSON text
// {"cmd": <name>, "args": <value>}; the program answers with one JSON text
// {"ok":true,"value":<result>} or {"ok":false,"error":"<failure text>"}. Any script of
// the page can post to the channel, so every message is checked here before use.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/result.h"
#include "src/commands/dispatch.h"
#include "src/failure_texts.h"

namespace app {

inline constexpr std::size_t kMaxMessageBytes = 1 << 20;
inline constexpr std::size_t kMaxCommandNameBytes = 64;

// The call a message asks for, without its settle function; or why it is refused.
protocol::Result<CommandCall> read_page_message(std::string_view text);

std::string reply_envelope(const CommandResult& outcome);

}  // namespace app
