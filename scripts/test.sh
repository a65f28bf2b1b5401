#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: scripts/test.sh
# Builds and runs the whole test suite with the CMake presets (after
# fetching the pinned DuckDB, scripts/duckdb_deps.sh): release with
# g++ (with the large-list tests, valgrind memcheck, the install test and the
# benchmark smoke run), then the lint and ABI checks, a configure of every
# combination of the CORVANTA_BUILD_* options, AddressSanitizer +
# UndefinedBehaviorSanitizer, ThreadSanitizer, release with clang++, the
# aarch64 cross build with its tests under qemu-aarch64 (the arm64 files
# scripts/aarch64_deps.sh fetches) and its Debian packages linted, and each
# fuzz target for FUZZ_SECONDS (default 60). Build trees go to
# build/<preset>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
# The pinned DuckDB, which the DuckDB extension's tests run in; the presets
# that test it are configured with CORVANTA_WITH_DUCKDB=ON, so that a failed
# fetch fails the run instead of skipping those tests.
scripts/duckdb_deps.sh "$root/build/_deps/duckdb"
jobs=${JOBS:-$(nproc)}

run() {
  echo "=== $1"
  cmake --preset "$1" -DCORVANTA_WITH_DUCKDB="${DUCKDB:-ON}" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs" --output-on-failure
}

run release
echo "=== lint and ABI"
scripts/check.sh build/release
echo "=== every combination of the build options configures"
scripts/configure_matrix.sh
run asan-ubsan
# ThreadSanitizer cannot see the synchronisation inside the uninstrumented
# libduckdb.so, so the DuckDB tests are left to the other configurations.
DUCKDB=OFF run tsan
run clang-release
echo "=== aarch64 (qemu)"
scripts/aarch64_deps.sh "$root/build/_deps"
cmake --preset aarch64 -DCORVANTA_WITH_DUCKDB=ON >/dev/null
cmake --build --preset aarch64 -j "$jobs"
ctest --preset aarch64 -j "$jobs" --output-on-failure
# The Debian packages cross-built for arm64, linted as strictly as the
# test debian_packages lints the build machine's.
DEB_HOST_ARCH=arm64 CORVANTA_DUCKDB_ROOT="$root/build/_deps/duckdb-arm64" \
  CORVANTA_PG_CONFIG="$root/build/_deps/postgresql-arm64/bin/pg_config" JOBS=$jobs \
  scripts/deb.sh "$root/build/deb-arm64"
lintian --display-info --fail-on error,warning,info "$root"/build/deb-arm64/*.deb \
  "$root"/build/deb-arm64/*.ddeb
scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
echo "=== all configurations passed"
