// Guards the browse tests: multicast may only be sent where the one network
// interface is loopback, which holds inside the namespace that ctest makes
// with unshare -rn. Call from the test thread before any socket is opened.
#pragma once

#include <string>

namespace korvend::testing {

// Empty when every interface is loopback and lo now carries multicast with a
// route for 224.0.0.0/4; otherwise why the browse tests must skip.
std::string prepare_private_network();

}  // namespace korvend::testing
