// The program's log output: plain text lines on standard output, level INFO and
// above, with colour escapes when standard output is a terminal, unless NO_COLOR is
// set to a non-empty value.
// Lines are written whole under a lock; any thread.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace app {

enum class LogLevel { error, warn, info };

// Installs the output once; a second call changes nothing and returns false.
bool install_log();

// One event: "<time> <LEVEL> <target>: <message> key=value ...". Dropped until
// install_log has run.
void log_event(LogLevel level, std::string_view target, std::string_view message,
               const std::vector<std::pair<std::string_view, std::string_view>>& fields = {});

// The log target of the program's own events.
inline constexpr std::string_view kLogTarget = "ostrel_lib";

}  // namespace app
