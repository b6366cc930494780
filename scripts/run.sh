#!/usr/bin/env bash
# Sets up, builds and starts Ostrel. It shares build/ with scripts/test.sh, so it states
# every option it relies on: whatever a test run left in the cache, this is a build of
# the program alone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_TESTS=OFF -DOSTREL_SHELL=ON \
  -DOSTREL_SANITIZE=OFF -DOSTREL_FUZZ=OFF
cmake --build build --target ostrel
exec build/src/shell/ostrel "$@"
