#include "korvend/quic/debug_log.h"

#include <atomic>

#include "korvend/mutex.h"

namespace korvend {
namespace {

Mutex g_mutex;
DebugSink g_sink GUARDED_BY(g_mutex);
std::atomic<bool> g_on{false};  // whether g_sink is set; read without the lock

}  // namespace

void set_debug_sink(DebugSink sink) {
  MutexLock lock(g_mutex);
  g_sink = std::move(sink);
  g_on = static_cast<bool>(g_sink);
}

bool debug_enabled() { return g_on.load(std::memory_order_relaxed); }

void debug_line(std::string_view line) {
  if (!debug_enabled()) return;
  MutexLock lock(g_mutex);
  if (g_sink) g_sink(line);
}

}  // namespace korvend
