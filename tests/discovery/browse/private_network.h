// Guards the browse tests: multicast may only be sent in a network namespace
// made for the program alone (in_private_netns.sh, which says so with
// OSTREL_PRIVATE_NETWORK=1), where the one network interface is loopback.
// Call from the test thread before any socket is opened.
#pragma once

#include <string>

namespace korvend::testing {

// Empty when the namespace is the program's own, every interface is loopback
// and lo now carries multicast with a route for 224.0.0.0/4; otherwise why the
// browse tests must skip.
std::string prepare_private_network();

}  // namespace korvend::testing
