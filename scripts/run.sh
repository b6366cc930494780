#!/usr/bin/env bash
# Sets up, builds and starts Ostrel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_TESTS=OFF
cmake --build build --target ostrel
exec build/src/shell/ostrel "$@"
