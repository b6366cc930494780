#!/bin/sh
# Runs the WebDriver tests in a new user and network namespace with loopback up: the
# page searches for Cores when it boots, and its multicast must reach no real network.
# Where namespaces are not allowed the tests skip.
if unshare -rn true 2>/dev/null; then
  exec unshare -rn sh -c 'ip link set lo up && OSTREL_PRIVATE_NETWORK=1 exec "$@"' sh "$@"
fi
echo "unshare -rn is not available here; the WebDriver tests will skip" >&2
exec "$@"
