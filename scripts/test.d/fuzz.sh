#!/usr/bin/env bash
# Builds the reply reader's fuzz target with clang (ASan + UBSan + libFuzzer) in its own
# build folder and runs it for about a minute from the committed seed replies. A crash
# leaves its input in build-fuzz/ and fails this script; keep it as a regression case in
# tests/protocol/response_hostile_test.cpp.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTREL_TESTS=OFF
cmake --build build-fuzz --target response_fuzz

work=tests/fuzz/corpus-work
mkdir -p "$work"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  build-fuzz/tests/fuzz/response_fuzz -max_total_time="${FUZZ_SECONDS:-60}" -max_len=65536 \
  -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix=build-fuzz/ \
  "$work" tests/fuzz/corpus
