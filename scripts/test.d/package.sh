#!/usr/bin/env bash
# The program as the desktop and dpkg see it, from the package's own build (a Release
# build without --automation, in build/package/): an install into a temporary DESTDIR
# holds exactly the expected files, the desktop entry and the AppStream metadata
# validate, the Debian package holds the same files, lintian finds no error in it, a
# second packaging gives the same bytes, and the packaged program is hardened, refuses
# --automation, opens its window under its own name with its icon, writes nothing but
# its state files into its data directory, and keeps to one window when started twice
# (in a private network namespace, on a session bus of its own).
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
# desktop-file-utils before 0.27 predates SingleMainWindow (desktop entry 1.5): that one
# complaint aside, the entry must validate without a word.
desktop-file-validate "$work/root/usr/share/applications/$id.desktop" >"$work/entry.log" 2>&1 || true
grep -v -e ': hint: ' -e 'key "SingleMainWindow" in group "Desktop Entry", but keys extending' \
  "$work/entry.log" >"$work/entry.left" || true
if [ -s "$work/entry.left" ]; then cat "$work/entry.log"; exit 1; fi
grep -qx 'SingleMainWindow=true' "$work/root/usr/share/applications/$id.desktop" ||
  { echo "the entry does not say SingleMainWindow=true"; exit 1; }
# AppStream 0.16 predates <developer>: it may note the tag as unknown, and nothing else.
appstreamcli validate --no-net --pedantic "$work/root/usr/share/metainfo/$id.metainfo.xml" >"$work/meta.log" 2>&1 ||
  { cat "$work/meta.log"; exit 1; }
if grep -E '^[EWIP]: ' "$work/meta.log" | grep -v ': unknown-tag developer$' | grep -q .; then
  cat "$work/meta.log"; exit 1
fi
cat "$work/meta.log"

echo "-- the Debian package"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' | sort >"$work/packaged"
diff -u "$work/expected" "$work/packaged"
dpkg-deb -f "$deb" Package Version Section Maintainer Depends
dpkg-deb -f "$deb" Depends | grep -q libwebkit2gtk-4.1-0 || { echo "Depends lacks the web view's library"; exit 1; }
lintian --fail-on error --tag-display-limit 0 "$deb"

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
# Without a display the program stops at once; the flag is refused before that.
NO_COLOR=1 DISPLAY= WAYLAND_DISPLAY= "$work/deb/usr/bin/ostrel" --automation >"$work/automation.log" 2>&1 || true
grep -q "WARN ostrel_lib: automation refused: this build of the program leaves it out" "$work/automation.log" &&
  ! grep -q "automation allowed" "$work/automation.log" ||
  { echo "the packaged program did not refuse --automation:"; cat "$work/automation.log"; exit 1; }
echo "--automation refused"

if unshare -rn true 2>/dev/null; then
  unshare -rn bash -c 'ip link set lo up && export OSTREL_PRIVATE_NETWORK=1 &&
    bash tests/desktop/installed_window.sh "$1" &&
    dbus-run-session -- bash tests/desktop/one_window.sh "$1/usr/bin/ostrel"' bash "$work/deb"
else
  echo "unshare -rn is not available here: the packaged program is not started"
fi
