#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan + libFuzzer) in their own build folder,
# checks the lock annotations on the way (target lock_annotations), and runs the targets
# side by side for about a minute, each from its committed seeds in tests/fuzz/corpus/<reader>/.
# A crash leaves its input in build-fuzz/<target>-crash-... and fails this script; keep it
# as a case in the table of that reader's tests.
# FUZZ_SECONDS sets the time (60), FUZZ_TARGETS the targets (all).
set -euo pipefail
cd "$(dirname "$0")/../.."

targets=${FUZZ_TARGETS:-"response firewall_config thresholds pinned_json core_json key_file frame mdns_message"}

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTREL_TESTS=OFF
# shellcheck disable=SC2046
cmake --build build-fuzz --target lock_annotations $(printf '%s_fuzz ' $targets)

pids=()
for t in $targets; do
  work=tests/fuzz/corpus-work/$t
  mkdir -p "$work"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    build-fuzz/tests/fuzz/${t}_fuzz -max_total_time="${FUZZ_SECONDS:-60}" -max_len=65536 \
    -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 -artifact_prefix="build-fuzz/$t-" \
    "$work" "tests/fuzz/corpus/$t" >"build-fuzz/$t.log" 2>&1 &
  pids+=("$!")
done

failed=0
i=0
for t in $targets; do
  if wait "${pids[$i]}"; then
    echo "$t: $(grep -E '^stat::number_of_executed_units' "build-fuzz/$t.log" | awk '{print $2}') inputs," \
      "$(grep -oE 'cov: [0-9]+' "build-fuzz/$t.log" | tail -n 1)"
  else
    failed=1
    echo "$t failed:"
    tail -n 60 "build-fuzz/$t.log"
  fi
  i=$((i + 1))
done
exit "$failed"
