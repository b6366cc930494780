#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build, then an AddressSanitizer + UBSan build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
export XDG_DATA_HOME="$(mktemp -d)"
trap 'rm -rf "$XDG_DATA_HOME"' EXIT

echo "== normal build"
# The benchmarks are built here (not run) so that they keep compiling; the ASan build skips them.
# Both builds make compiler warnings errors (OSTREL_WERROR).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_BENCH=ON -DOSTREL_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j "$jobs" | tee build/ctest.log

echo "== AddressSanitizer + UBSan build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DOSTREL_BENCH=OFF -DOSTREL_WERROR=ON
cmake --build build-asan
# Tests labelled "node" check the page and the crypto from Node.js; they ran above.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE node | tee build-asan/ctest.log

# Extra checks (the fuzz run) talk a lot: keep their output in a file, show its end.
for extra in scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $extra"
  log="build/$(basename "$extra" .sh).log"
  if ! bash "$extra" >"$log" 2>&1; then
    tail -n 200 "$log"
    echo "$extra failed (full output in $log)"
    exit 1
  fi
  tail -n 12 "$log"
done

# One closing line over both test runs.
total=0
for log in build/ctest.log build-asan/ctest.log; do
  n=$(sed -n 's/.*tests failed out of \([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
  total=$((total + ${n:-0}))
done
echo "tests: $total passed, 0 failed"
