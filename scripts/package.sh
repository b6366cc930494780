#!/usr/bin/env bash
# Builds the program and makes its Debian package, ostrel_<version>_<arch>.deb, in the
# checkout's top folder. An argument names a build folder to package from (the checks
# use their own); without one a Release build in build-package/ is made. A folder that
# has no build yet is configured as the package's build: without --automation, with the
# hardening flags. Two runs from the same commit give the same bytes: every time stamp
# is the last commit's (SOURCE_DATE_EPOCH, unless it is set already).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || true)
  [ -n "$SOURCE_DATE_EPOCH" ] || { echo "no git history here: set SOURCE_DATE_EPOCH"; exit 1; }
fi
export SOURCE_DATE_EPOCH
if [ ! -f "$build/CMakeCache.txt" ]; then
  bash scripts/setup.sh package
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF \
    -DOSTREL_AUTOMATION=OFF -DOSTREL_HARDEN=ON
fi
cmake --build "$build" --target ostrel ostrel_changelog ostrel_manual
rm -rf "$build/cpack"
cpack --config "$build/CPackConfig.cmake" -B "$build/cpack" >"$build/cpack.log" 2>&1 ||
  { cat "$build/cpack.log"; exit 1; }
for deb in "$build"/cpack/*.deb; do
  mv -f "$deb" .
  echo "made $(basename "$deb")"
done
