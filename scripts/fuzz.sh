#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: scripts/fuzz.sh [SECONDS]
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehavior-
# Sanitizer) in build/fuzz and runs each for SECONDS (default 60), seeded
# from fuzz/corpus/<target>. New inputs go to build/fuzz/corpus/<target>; a
# crash leaves its input in build/fuzz/ and fails the run.
# For an hour per target: scripts/fuzz.sh 3600
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
"$root/scripts/deps.sh"
build=$root/build/fuzz
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for target in list_at pool values; do
  mkdir -p "$build/corpus/$target"
  echo "=== fuzzing $target for ${seconds}s"
  (cd "$build" && "./bin/${target}_fuzzer" -max_total_time="$seconds" \
     -dict="$root/fuzz/delimiters.dict" -print_final_stats=1 \
     "$build/corpus/$target" "$root/fuzz/corpus/$target" 2>&1 |
     grep -E "^(stat::|#[0-9]+ +DONE|==|SUMMARY|invariant)" || true)
  # A crash leaves crash-* or leak-* files behind.
  if compgen -G "$build/crash-*" >/dev/null || compgen -G "$build/leak-*" >/dev/null ||
     compgen -G "$build/timeout-*" >/dev/null; then
    echo "fuzzing $target found a failing input in $build" >&2
    exit 1
  fi
done
