// The benchmarks that start the page, and the command tool, run in a network
// namespace of their own, where loopback is the only interface: the page and
// the commands may browse for Cores, and their multicast must reach no real
// network. Call first thing in main, before any thread.
#pragma once

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "discovery/browse/private_network.h"

namespace app {

// True once this process runs in a network namespace of its own where loopback
// (up, with multicast) is the only interface. Otherwise re-executes the program
// with its arguments under `unshare -rn` (as root `unshare -n`), and returns
// false only when that cannot be done.
inline bool enter_private_network(int argc, char** argv) {
  const std::string why = korvend::testing::prepare_private_network();
  if (why.empty()) return true;
  if (std::getenv("OSTREL_UNSHARED")) {
    std::fprintf(stderr, "no private network namespace: %s\n", why.c_str());
    return false;
  }
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = '\0';
  ::setenv("OSTREL_UNSHARED", "1", 1);
  ::setenv("OSTREL_PRIVATE_NETWORK", "1", 1);
  const char* flags = ::geteuid() == 0 ? "-n" : "-rn";
  std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>(flags), self};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execvp("unshare", args.data());
  std::perror(::geteuid() == 0 ? "unshare -n" : "unshare -rn");
  return false;
}

}  // namespace app
