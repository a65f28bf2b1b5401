#!/usr/bin/env bash
# Usage: scripts/test.sh
# Builds and runs the whole test suite: release with g++ (with the large-list
# tests, valgrind memcheck and the benchmark smoke run), AddressSanitizer +
# UndefinedBehaviorSanitizer with g++, ThreadSanitizer with g++, release with
# clang++, then each fuzz target for FUZZ_SECONDS (default 60). Build trees
# go to build/<configuration>.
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
run tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
  -DCORVANTA_SANITIZE=thread
run clang-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++
"$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-60}"
echo "=== all configurations passed"
