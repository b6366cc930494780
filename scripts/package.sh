#!/usr/bin/env bash
# Builds the program and makes its Debian package, ostrel_<version>_<arch>.deb, in the
# checkout's top folder. An argument names a configured build folder to package from
# (the tests use build/); without one a Release build in build-package/ is made.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
if [ ! -f "$build/CMakeCache.txt" ]; then
  bash scripts/setup.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF
fi
cmake --build "$build" --target ostrel ostrel_changelog
rm -rf "$build/cpack"
cpack --config "$build/CPackConfig.cmake" -B "$build/cpack" >"$build/cpack.log" 2>&1 ||
  { cat "$build/cpack.log"; exit 1; }
for deb in "$build"/cpack/*.deb; do
  mv -f "$deb" .
  echo "made $(basename "$deb")"
done
