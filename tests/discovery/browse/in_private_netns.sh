#!/bin/sh
# Runs a test program in a network namespace of its own, where loopback is the only
# interface, so that its multicast reaches no real network and no other test's: a new
# user and network namespace (unshare -rn), or as root a network namespace alone
# (unshare -n). OSTREL_PRIVATE_NETWORK=1 tells the program it is there. Where neither
# can be made the program runs without it, and its tests skip and say so.
if unshare -rn true 2>/dev/null; then
  exec unshare -rn env OSTREL_PRIVATE_NETWORK=1 "$@"
fi
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n env OSTREL_PRIVATE_NETWORK=1 "$@"
fi
echo "no network namespace can be made here (unshare -rn, or unshare -n as root); the browse tests skip" >&2
exec env -u OSTREL_PRIVATE_NETWORK "$@"
