// Debug lines of the link: dropped datagrams and the like. Nothing is built or
// written unless a sink is set (tests, a developer's run). Any thread; the sink
// is called on the thread that logs, one line at a time.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace korvend {

using DebugSink = std::function<void(std::string_view line)>;

// Replaces the sink; an empty one turns debug lines off.
void set_debug_sink(DebugSink sink);
bool debug_enabled();
void debug_line(std::string_view line);

}  // namespace korvend
