#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: scripts/test.sh
# Builds and runs the whole test suite with the CMake presets: release with
# g++ (with the large-list tests, valgrind memcheck, the install test and the
# benchmark smoke run), then the lint and ABI checks, a configure of every
# combination of the CORVANTA_BUILD_* options, AddressSanitizer +
# UndefinedBehaviorSanitizer, ThreadSanitizer, release with clang++, and each
# fuzz target for FUZZ_SECONDS (default 60). Build trees go to build/<preset>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
jobs=${JOBS:-$(nproc)}

run() {
  echo "=== $1"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

run release
echo "=== lint and ABI"
scripts/check.sh build/release
echo "=== every combination of the build options configures"
scripts/configure_matrix.sh
run asan-ubsan
run tsan
run clang-release
scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
echo "=== all configurations passed"
