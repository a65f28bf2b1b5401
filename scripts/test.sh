#!/usr/bin/env bash
# Usage: scripts/test.sh
# Builds and runs the whole test suite in three configurations: release with
# g++, AddressSanitizer + UndefinedBehaviorSanitizer with g++, and release with
# clang++. Build trees go to build/<configuration>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=${JOBS:-$(nproc)}

run() {
  local name=$1
  shift
  echo "=== $name"
  cmake -S "$root" -B "$root/build/$name" -G Ninja "$@" >/dev/null
  cmake --build "$root/build/$name" -j "$jobs"
  ctest --test-dir "$root/build/$name" --output-on-failure -j "$jobs"
}

run release -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++
run asan-ubsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ \
  -DCORVANTA_SANITIZE=address,undefined
run clang-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++
echo "=== all configurations passed"
