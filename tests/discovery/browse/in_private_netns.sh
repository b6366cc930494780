#!/bin/sh
# Runs a test program in a new user and network namespace, where loopback is
# the only interface, so that its multicast cannot reach any real network.
# Where namespaces are not allowed the program runs as it is, and its tests
# see the machine's interfaces and skip.
if unshare -rn true 2>/dev/null; then
  exec unshare -rn "$@"
fi
echo "unshare -rn is not available here; the browse tests will skip" >&2
exec "$@"
