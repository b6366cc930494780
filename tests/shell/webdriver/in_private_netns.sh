#!/bin/sh
# Runs the WebDriver tests in a network namespace of their own with loopback up (a new
# user and network namespace, or as root a network namespace alone): the page searches
# for Cores when it boots, and its multicast must reach no real network. Where neither
# can be made the tests skip.
for isolate in "unshare -rn" "unshare -n"; do
  [ "$isolate" = "unshare -n" ] && [ "$(id -u)" != 0 ] && continue
  if $isolate true 2>/dev/null; then
    exec $isolate sh -c 'ip link set lo up && OSTREL_PRIVATE_NETWORK=1 exec "$@"' sh "$@"
  fi
done
echo "no network namespace can be made here (unshare -rn, or unshare -n as root); the WebDriver tests will skip" >&2
exec env -u OSTREL_PRIVATE_NETWORK "$@"
