#!/usr/bin/env bash
# The program as the desktop and dpkg see it, from the normal build (build/): an install
# into a temporary DESTDIR holds exactly the expected files, the desktop entry and the
# AppStream metadata validate, the Debian package holds the same files and lintian finds
# no error in it, and the installed program opens its window under its own name with
# its icon (in a private network namespace).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${OSTREL_PACKAGE_BUILD:-build}
id=org.dovrane.ostrel
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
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
desktop-file-validate "$work/root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net --pedantic "$work/root/usr/share/metainfo/$id.metainfo.xml"

echo "-- the Debian package"
deb="ostrel_${version}_$(dpkg --print-architecture).deb"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' | sort >"$work/packaged"
diff -u "$work/expected" "$work/packaged"
dpkg-deb -f "$deb" Package Version Section Maintainer Depends
dpkg-deb -f "$deb" Depends | grep -q libwebkit2gtk-4.1-0 || { echo "Depends lacks the web view's library"; exit 1; }
lintian --fail-on error --tag-display-limit 0 "$deb"

echo "-- the installed program's window"
if unshare -rn true 2>/dev/null; then
  unshare -rn bash -c 'ip link set lo up && exec bash tests/desktop/installed_window.sh "$1"' \
    bash "$work/root"
else
  echo "unshare -rn is not available here: the installed program is not started"
fi
