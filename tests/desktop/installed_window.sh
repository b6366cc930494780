#!/usr/bin/env bash
# Starts the program installed under the folder given (a DESTDIR with prefix /usr) on a
# virtual X server of its own and checks that its window names the app, carries an icon
# and a minimum size, that the web view keeps its data out of the app's data directory
# in folders of the owner's alone,
# and that no remote inspector opens though the environment asks for one. Run inside a
# private network namespace (see scripts/test.d/package.sh): with no Core paired the
# page searches for Cores at once.
set -euo pipefail
root=$1
work=$(mktemp -d)
xpid=""
app=""
cleanup() {
  for pid in $app $xpid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # The web view's helper processes may still be writing their caches as they end.
  rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>/dev/null &
xpid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11 NO_AT_BRIDGE=1
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
export XDG_STATE_HOME="$work/state"
export XDG_DATA_DIRS="$root/usr/share:/usr/share"
mkdir -p "$XDG_DATA_HOME"

# Whoever reaches an inspector's port could run script in the page.
inspector_ports="9226 9227"
export WEBKIT_INSPECTOR_SERVER=127.0.0.1:9226 WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:9227
"$root/usr/bin/ostrel" >"$work/out.log" 2>&1 &
app=$!
window=""
for _ in $(seq 600); do  # up to a minute on a loaded machine
  # The main window (420 x 760), not GTK's 10 x 10 leader of the same name and class
  # nor a passing helper window.
  window=$(xwininfo -root -tree 2>/dev/null |
    awk '/"Ostrel": \("org.dovrane.ostrel" "org.dovrane.ostrel"\) +420x760\+/ {print $1; exit}')
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "no 420 x 760 window named Ostrel with the class org.dovrane.ostrel; the program wrote:"
  cat "$work/out.log"
  xwininfo -root -tree | grep -i ostrel || true
  exit 1
fi
fail=0
check() {  # name, expected xprop line
  local got
  got=$(xprop -id "$window" "$1" 2>&1 || true)
  if [ "$got" != "$2" ]; then echo "$1: $got (expected: $2)"; fail=1; fi
}
check WM_CLASS 'WM_CLASS(STRING) = "org.dovrane.ostrel", "org.dovrane.ostrel"'
check _GTK_APPLICATION_ID '_GTK_APPLICATION_ID(UTF8_STRING) = "org.dovrane.ostrel"'
icons=$(xprop -id "$window" _NET_WM_ICON 2>&1 | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ' || true)
if [ -z "$icons" ]; then echo "the window has no icon (_NET_WM_ICON)"; fail=1; fi
if grep -q "failed to load the default window icon" "$work/out.log"; then
  echo "the program logged an icon failure:"; cat "$work/out.log"; fail=1
fi
[ "$fail" = 0 ] && echo "the installed program's window: WM_CLASS and application id as expected; $icons"
# Below its minimum size the page's layout would break.
hints=$(xprop -id "$window" WM_NORMAL_HINTS 2>&1 || true)
if echo "$hints" | grep -q 'program specified minimum size: 320 by 480'; then
  echo "minimum size 320 x 480"
else
  echo "the window has no minimum size of 320 x 480: $hints"; fail=1
fi

# Once the page has read its settings, WebKit has its storage in place: in the state
# folder, while the data directory holds state files only (a device key so far).
for _ in $(seq 600); do
  [ -d "$XDG_STATE_HOME/org.dovrane.ostrel/storage" ] && break
  sleep 0.1
done
[ -d "$XDG_STATE_HOME/org.dovrane.ostrel/storage" ] ||
  { echo "the web view keeps no storage under \$XDG_STATE_HOME/org.dovrane.ostrel"; fail=1; }
for folder in "$XDG_STATE_HOME/org.dovrane.ostrel" "$XDG_CACHE_HOME/org.dovrane.ostrel"; do
  m=$(stat -c %a "$folder" 2>&1 || true)
  [ "$m" = 700 ] || { echo "$folder: mode $m, expected 700"; fail=1; }
done
# By now WebKit's network process runs: an inspector would listen.
for port in $inspector_ports; do
  if ss -Hltn "sport = :$port" | grep -q .; then echo "a remote inspector listens on port $port"; fail=1; fi
done
grep -q "remote inspector refused" "$work/out.log" || { echo "the program did not say it refused the inspector"; fail=1; }
others=$(ls -A "$XDG_DATA_HOME/org.dovrane.ostrel" 2>/dev/null |
  grep -vxE 'device\.key|owner\.key|epoch\.key|pinned\.json|core\.json' || true)
if [ -n "$others" ]; then
  echo "the data directory holds more than state files:" $others
  fail=1
else
  echo "the data directory holds:" $(ls -A "$XDG_DATA_HOME/org.dovrane.ostrel" 2>/dev/null)
fi
exit "$fail"
