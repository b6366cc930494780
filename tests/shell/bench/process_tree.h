// What the window benchmarks read of a process tree in /proc: the processes below a
// process, their CPU time and their memory. Linux only; any thread.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace app {

// A "Name:" line of a /proc status-like file, in kB (or the plain number); 0 when absent.
inline long proc_field(const std::filesystem::path& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
  return 0;
}

inline std::filesystem::path proc_dir(pid_t pid) { return "/proc/" + std::to_string(pid); }

// `pid` and every process below it, parents before their children.
inline std::vector<pid_t> process_tree(pid_t pid) {
  std::vector<pid_t> tree{pid};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (proc_field(entry.path() / "status", "PPid") == tree[i]) tree.push_back(std::atoi(name.c_str()));
    }
  }
  return tree;
}

inline std::string process_name(pid_t pid) {
  std::ifstream in(proc_dir(pid) / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// User plus system CPU time so far, in seconds.
// utime + stime of a /proc stat file, in clock ticks.
inline std::uint64_t stat_ticks(const std::filesystem::path& stat_file) {
  std::ifstream in(stat_file);
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream rest(stat.substr(paren + 2));
  std::string field;
  std::uint64_t utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {  // fields 14 and 15 are utime and stime
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return utime + stime;
}

// The process's CPU time: its live threads' to the nanosecond (schedstat), and
// the threads that have ended in clock ticks (what the process's own count has
// beyond its live threads').
inline double cpu_seconds(pid_t pid) {
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  const std::uint64_t all_ticks = stat_ticks(proc_dir(pid) / "stat");
  std::uint64_t live_ticks = 0;
  double live_s = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(proc_dir(pid) / "task", ec)) {
    std::ifstream sched(task.path() / "schedstat");
    double ns = 0;
    if (!(sched >> ns)) continue;
    live_ticks += stat_ticks(task.path() / "stat");
    live_s += ns / 1e9;
  }
  if (ec || live_s == 0) return static_cast<double>(all_ticks) / tick;
  return live_s + static_cast<double>(all_ticks > live_ticks ? all_ticks - live_ticks : 0) / tick;
}

struct Memory {
  long rss_kb = 0;  // pages shared between processes count in each
  long pss_kb = 0;  // shared pages divided among their processes
};

inline Memory process_memory(pid_t pid) {
  return {proc_field(proc_dir(pid) / "status", "VmRSS"), proc_field(proc_dir(pid) / "smaps_rollup", "Pss")};
}

}  // namespace app
