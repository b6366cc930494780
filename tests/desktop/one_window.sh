#!/usr/bin/env bash
# Starts the program given twice on one session bus and one virtual X server: the second
# start ends at once with 0 and no window of its own, and the first one's window, covered
# by another window meanwhile, comes back on top. Then, with the first stopped (SIGSTOP),
# a third start, which the bus cannot hand over, ends with 1, says why, and opens no
# window beside it. Run on a session bus of its own
# (dbus-run-session) in a private network namespace: with no Core paired the page
# searches for Cores at once.
set -euo pipefail
program=$1
if [ -z "${OSTREL_PRIVATE_NETWORK:-}" ]; then
  echo "[  SKIPPED ] needs a private network namespace (in_private_netns.sh)"
  exit 0
fi
work=$(mktemp -d)
xpid="" first="" cover=""
cleanup() {
  for pid in $first $cover $xpid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # The web view's helper processes may still be writing their caches as they end.
  rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "no session bus: run under dbus-run-session"; exit 1; }

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>/dev/null &
xpid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 NO_COLOR=1
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
export XDG_STATE_HOME="$work/state"

# The program's 420 x 760 main windows, one id a line (not GTK's 10 x 10 leader).
windows() {
  xwininfo -root -children 2>/dev/null | awk '/"Ostrel": \(/ && / 420x760\+/ {print $1}'
}
# The top-level windows from the top down, as the X server stacks them.
stacking() { xwininfo -root -children 2>/dev/null | awk '$1 ~ /^0x/ {print $1}'; }
above() {  # true when window $1 is stacked above window $2
  stacking | awk -v a="$1" -v b="$2" '$1 == a {pa = NR} $1 == b {pb = NR} END {exit !(pa && pb && pa < pb)}'
}
wait_for() {  # up to a minute on a loaded machine
  for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done
  return 1
}

"$program" >"$work/first.log" 2>&1 &
first=$!
has_window() { [ -n "$(windows)" ]; }
wait_for has_window || { echo "the first start showed no window:"; cat "$work/first.log"; exit 1; }
window=$(windows)

xev -geometry 600x900+0+0 -name cover >/dev/null 2>&1 &
cover=$!
cover_window() { xwininfo -root -children 2>/dev/null | awk '/"cover"/ {print $1; exit}'; }
has_cover() { [ -n "$(cover_window)" ]; }
wait_for has_cover || { echo "the covering window did not appear"; exit 1; }
covering=$(cover_window)
wait_for above "$covering" "$window" || { echo "the covering window is not on top"; exit 1; }

status=0
timeout 120 "$program" >"$work/second.log" 2>&1 || status=$?
fail=0
if [ "$status" != 0 ]; then echo "the second start ended with $status:"; cat "$work/second.log"; fail=1; fi
grep -q "the program is running already" "$work/second.log" ||
  { echo "the second start did not hand over:"; cat "$work/second.log"; fail=1; }
kill -0 "$first" 2>/dev/null || { echo "the first program ended"; cat "$work/first.log"; fail=1; }
count=$(windows | wc -l)
[ "$count" = 1 ] || { echo "$count windows of the program, expected 1"; fail=1; }
if ! wait_for above "$window" "$covering"; then
  echo "the first window was not brought to the front; stacking from the top:"
  xwininfo -root -children | grep -E '"(Ostrel|cover)"' || true
  cat "$work/first.log"
  fail=1
fi
[ "$fail" = 0 ] && echo "one window: the second start handed over and ended with 0, the first window came to the front"

kill -STOP "$first"
status=0
timeout 120 "$program" >"$work/third.log" 2>&1 || status=$?
kill -CONT "$first"
if [ "$status" != 1 ]; then echo "beside a stopped first, a start ended with $status:"; cat "$work/third.log"; fail=1; fi
grep -q "the program is running already with the data directory .*, so this start opens no window" "$work/third.log" ||
  { echo "beside a stopped first, a start did not say why it opens no window:"; cat "$work/third.log"; fail=1; }
count=$(windows | wc -l)
[ "$count" = 1 ] || { echo "$count windows of the program beside a stopped first, expected 1"; fail=1; }
[ "$fail" = 0 ] && echo "beside a stopped first: no second window, exit status 1, and why"
exit "$fail"
