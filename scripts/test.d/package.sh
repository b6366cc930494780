#!/usr/bin/env bash
# The program as the desktop and dpkg see it, from the package's own build (a Release
# build without --automation, in build/package/): an install into a temporary DESTDIR
# holds exactly the expected files, the desktop entry and the AppStream metadata
# pass Debian 12's validators, the Debian package holds the same files, lintian finds
# no error or warning in it, a second packaging gives the same bytes, and the packaged
# program is hardened, answers --help and --version, fails when it cannot start, keeps
# colour off a pipe, refuses --automation and the remote inspector, opens its window
# under its own name with its icon and a minimum size, writes nothing but its state
# files into its data directory, and keeps to one window when started twice, also
# beside a stopped first one (in a private network namespace, on a session bus of its
# own).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${OSTREL_PACKAGE_BUILD:-build/package}
id=org.dovrane.ostrel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expected() {
  echo usr/bin/ostrel
  echo "usr/share/applications/$id.desktop"
  echo usr/share/doc/ostrel/changelog.gz
  echo usr/share/doc/ostrel/copyright
  echo usr/share/man/man1/ostrel.1.gz
  for size in 16 24 32 48 64 128 256; do
    echo "usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  done
  echo "usr/share/icons/hicolor/scalable/apps/$id.svg"
  echo "usr/share/metainfo/$id.metainfo.xml"
}
expected | sort >"$work/expected"

bash scripts/package.sh "$build"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="ostrel_${version}_$(dpkg --print-architecture).deb"
grep -q '^OSTREL_AUTOMATION:BOOL=OFF$' "$build/CMakeCache.txt" ||
  { echo "$build is no package build: it keeps --automation"; exit 1; }

echo "-- install into a DESTDIR"
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/root" && find . -mindepth 1 ! -type d -printf '%P\n' | sort) >"$work/installed"
diff -u "$work/expected" "$work/installed"
for size in 16 24 32 48 64 128 256; do
  file -b "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" |
    grep -q "^PNG image data, $size x $size," || { echo "the ${size}x${size} icon is no $size-pixel PNG"; exit 1; }
done
grep -q "<release version=\"$version\"" "$work/root/usr/share/metainfo/$id.metainfo.xml" ||
  { echo "the metadata names no release $version"; exit 1; }
echo "installed: $(wc -l <"$work/installed") files as expected"

echo "-- desktop entry and AppStream metadata"
# As Debian 12's validators read them: no error, no warning, no note (the entry's
# validator may only hint at more categories).
entry="$work/root/usr/share/applications/$id.desktop"
desktop-file-validate "$entry" >"$work/entry.log" 2>&1 || { cat "$work/entry.log"; exit 1; }
if grep -v ': hint: ' "$work/entry.log" | grep -q .; then cat "$work/entry.log"; exit 1; fi
grep -qx 'X-GNOME-SingleWindow=true' "$entry" || { echo "the entry does not say it has a single window"; exit 1; }
metainfo="$work/root/usr/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net --pedantic "$metainfo" >"$work/meta.log" 2>&1 || { cat "$work/meta.log"; exit 1; }
if grep -qE '^[EWIP]: ' "$work/meta.log"; then cat "$work/meta.log"; exit 1; fi
cat "$work/meta.log"
# What a software centre shows: the developer among it.
(cd "$work" && appstreamcli convert "$metainfo" "$work/meta.yml" >/dev/null)
grep -A1 '^DeveloperName:' "$work/meta.yml" | grep -q 'dovrane' ||
  { echo "the metadata names no developer:"; cat "$work/meta.yml"; exit 1; }
man --warnings -l "$work/root/usr/share/man/man1/ostrel.1.gz" 2>&1 >/dev/null | tee "$work/man.log"
[ ! -s "$work/man.log" ] || { echo "the manual page has faults"; exit 1; }

echo "-- the Debian package"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' | sort >"$work/packaged"
diff -u "$work/expected" "$work/packaged"
dpkg-deb -f "$deb" Package Version Section Maintainer Depends
dpkg-deb -f "$deb" Depends | grep -q libwebkit2gtk-4.1-0 || { echo "Depends lacks the web view's library"; exit 1; }
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" | tee "$work/lintian.log"
if grep -q 'binary-has-unneeded-section' "$work/lintian.log"; then
  echo "the program carries sections it need not"; exit 1
fi

echo "-- a second packaging from the same commit"
cp "$deb" "$work/first.deb"
bash scripts/package.sh "$build" >/dev/null
if ! cmp -s "$deb" "$work/first.deb"; then
  echo "the second packaging differs from the first:"
  for d in first.deb "$deb"; do
    f=$d; [ "$d" = first.deb ] && f="$work/first.deb"
    mkdir -p "$work/x/$d" && dpkg-deb -R "$f" "$work/x/$d"
    (cd "$work/x/$d" && find . -type f -exec sha256sum {} + | sort -k 2) >"$work/x/$d.sums"
    dpkg-deb -c "$f" >"$work/x/$d.contents"
  done
  diff -u "$work/x/first.deb.contents" "$work/x/$deb.contents" || true
  diff -u "$work/x/first.deb.sums" "$work/x/$deb.sums" || true
  exit 1
fi
echo "the same bytes twice: $(sha256sum "$deb" | cut -d' ' -f1)"

echo "-- the packaged program"
dpkg-deb -x "$deb" "$work/deb"
# Our objects carry the CET marks of -fcf-protection, but the program as linked cannot:
# Debian 12's C start-up files (crt1.o, crti.o) have none, and the linker keeps a mark
# only when every input has it.
hardening-check --nocfprotection "$work/deb/usr/bin/ostrel"
readelf -n "$build"/src/shell/CMakeFiles/ostrel_shell.dir/startup.cpp.o | grep -q 'x86 feature: IBT, SHSTK' ||
  { echo "the program's objects are built without -fcf-protection"; exit 1; }
"$work/deb/usr/bin/ostrel" --version >"$work/version.log" 2>&1
[ "$(cat "$work/version.log")" = "ostrel $version" ] || { echo "--version said:"; cat "$work/version.log"; exit 1; }
"$work/deb/usr/bin/ostrel" --help >"$work/help.log" 2>&1
grep -q -- '--version' "$work/help.log" || { echo "--help said:"; cat "$work/help.log"; exit 1; }
status=0
"$work/deb/usr/bin/ostrel" --no-such-option >"$work/refused.log" 2>&1 || status=$?
[ "$status" = 1 ] && grep -q 'Unknown option --no-such-option' "$work/refused.log" ||
  { echo "an unknown option ended with $status:"; cat "$work/refused.log"; exit 1; }
echo "--help, --version answered; an unknown option refused"
# Without a display the program stops at once, and says so, in plain text into a
# file; the flag is refused before that.
status=0
(unset NO_COLOR; DISPLAY= WAYLAND_DISPLAY= XDG_DATA_HOME="$work/nodisplay" \
  "$work/deb/usr/bin/ostrel" --automation >"$work/automation.log" 2>&1) || status=$?
grep -q "WARN ostrel_lib: automation refused: this build of the program leaves it out" "$work/automation.log" &&
  ! grep -q "automation allowed" "$work/automation.log" ||
  { echo "the packaged program did not refuse --automation:"; cat "$work/automation.log"; exit 1; }
echo "--automation refused"
[ "$status" = 1 ] && grep -q "cannot open the display" "$work/automation.log" ||
  { echo "without a display the program ended with $status:"; cat "$work/automation.log"; exit 1; }
if grep -q $'\x1b' "$work/automation.log"; then echo "the log carries colour into a file"; exit 1; fi
echo "without a display: exit status 1, the log in plain text"

if unshare -rn true 2>/dev/null; then
  isolate=(unshare -rn)
elif [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  isolate=(unshare -n)
else
  echo "[  SKIPPED ] no network namespace here (unshare -rn, or unshare -n as root): the packaged program is not started"
  exit 0
fi
"${isolate[@]}" bash -c 'ip link set lo up && export OSTREL_PRIVATE_NETWORK=1 &&
  bash tests/desktop/installed_window.sh "$1" &&
  dbus-run-session -- bash tests/desktop/one_window.sh "$1/usr/bin/ostrel"' bash "$work/deb"
