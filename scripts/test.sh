#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build, then an AddressSanitizer + UBSan build.
# Each build states every option it relies on: build/ is shared with scripts/run.sh,
# which builds the program alone there. A test run in which no test ran fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh tests

jobs=$(nproc)
export XDG_DATA_HOME="$(mktemp -d)"
trap 'rm -rf "$XDG_DATA_HOME"' EXIT

# run_tests <build folder> <ctest arguments...>: the tests there, their output also in
# <build folder>/ctest.log; fails when ctest fails or runs no test at all.
run_tests() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$dir/ctest.log"
  local ran
  ran=$(sed -n 's/.*tests failed out of \([0-9][0-9]*\).*/\1/p' "$dir/ctest.log" | tail -n 1)
  if [ "${ran:-0}" = 0 ]; then
    echo "no test ran in $dir"
    exit 1
  fi
  if [ "$(skipped "$dir")" = "$ran" ]; then
    echo "every test in $dir skipped"
    exit 1
  fi
}
skipped() { grep -c '(Skipped)$' "$1/ctest.log" || true; }

echo "== normal build"
# The benchmarks are built here (not run) so that they keep compiling; the ASan build skips them.
# Both builds make compiler warnings errors (OSTREL_WERROR).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_TESTS=ON -DOSTREL_SHELL=ON \
  -DOSTREL_BENCH=ON -DOSTREL_WERROR=ON -DOSTREL_SANITIZE=OFF -DOSTREL_FUZZ=OFF -DOSTREL_HARDEN=ON \
  -DOSTREL_AUTOMATION=ON
cmake --build build
# The page's and the crypto's Node tests run only here: without them this is no full run.
if ! ctest --test-dir build -N -L node | grep -q 'Total Tests: [1-9]'; then
  echo "build/ has no Node tests (node and the npm packages of scripts/setup.sh tests are needed)"
  exit 1
fi
run_tests build

echo "== AddressSanitizer + UBSan build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_TESTS=ON -DOSTREL_SHELL=ON \
  -DOSTREL_SANITIZE=ON -DOSTREL_BENCH=OFF -DOSTREL_WERROR=ON -DOSTREL_FUZZ=OFF -DOSTREL_AUTOMATION=ON
cmake --build build-asan
# Tests labelled "node" check the page and the crypto from Node.js; they ran above.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_tests build-asan -LE node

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
total=0 skips=0
for dir in build build-asan; do
  n=$(sed -n 's/.*tests failed out of \([0-9][0-9]*\).*/\1/p' "$dir/ctest.log" | tail -n 1)
  s=$(skipped "$dir")
  total=$((total + ${n:-0} - s))
  skips=$((skips + s))
done
echo "tests: $total passed, $skips skipped, 0 failed"
