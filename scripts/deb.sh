#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: scripts/deb.sh BUILD_DIR [CXX]
# Builds the Debian packages in BUILD_DIR (made if need be): the project
# configured for /usr (Release, no tests, benchmarks or fuzzers) with the
# compiler and linker flags Debian builds its own packages with
# (dpkg-buildflags with every hardening feature on; -g among them, for the
# -dbgsym packages), built (JOBS=N sets the parallelism), then cpack -G DEB.
# The packages are BUILD_DIR/*.deb, their debug symbols BUILD_DIR/*.ddeb;
# cpack's output is in BUILD_DIR/cpack.log. With CORVANTA_DUCKDB_ROOT set
# (the folder scripts/duckdb_deps.sh filled), the DuckDB extension and its
# package corvanta-udf-duckdb are built from it or the configure fails;
# otherwise they are built where the default folder has DuckDB.
# With DEB_HOST_ARCH set to another architecture than the build machine's
# (arm64, with the toolchain file cmake/toolchains/aarch64-linux-gnu.cmake),
# the packages are cross-built for it: its compiler by default, Debian's
# flags for it, its multiarch library folder. CORVANTA_PG_CONFIG then names
# the target's pg_config (scripts/aarch64_deps.sh writes one), or the
# PostgreSQL package is left out.
set -euo pipefail
[[ $# -ge 1 && $# -le 2 ]] || { echo "usage: $0 BUILD_DIR [CXX]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
command -v dpkg-buildflags >/dev/null ||
  { echo "$0: dpkg-buildflags not found (Debian package dpkg-dev)" >&2; exit 1; }
host_arch=${DEB_HOST_ARCH:-$(dpkg --print-architecture)}
cross=()
cxx=${2:-g++}
if [[ $host_arch != "$(dpkg --print-architecture)" ]]; then
  multiarch=$(dpkg-architecture -a "$host_arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
  toolchain=$root/cmake/toolchains/$multiarch.cmake
  [[ -f $toolchain ]] ||
    { echo "$0: no toolchain file for $host_arch ($toolchain)" >&2; exit 1; }
  cxx=${2:-$multiarch-g++}
  # GNUInstallDirs gives a cross build no multiarch folder of its own accord.
  cross=(--toolchain "$toolchain" -DCMAKE_INSTALL_LIBDIR="lib/$multiarch"
         -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE="$host_arch"
         -DCORVANTA_PG_CONFIG="${CORVANTA_PG_CONFIG:-CORVANTA_PG_CONFIG-NOTFOUND}")
  export DEB_HOST_ARCH=$host_arch
fi
# From the source folder, so that -ffile-prefix-map maps it to '.'.
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flag() { dpkg-buildflags --get "$1"; }
cxxflags="$(flag CPPFLAGS) $(flag CXXFLAGS)"
ldflags=$(flag LDFLAGS)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
  -DCORVANTA_BUILD_TESTS=OFF -DCORVANTA_BUILD_BENCHMARKS=OFF \
  -DCORVANTA_BUILD_FUZZERS=OFF "${cross[@]}" \
  ${CORVANTA_DUCKDB_ROOT:+-DCORVANTA_WITH_DUCKDB=ON "-DCORVANTA_DUCKDB_ROOT=$CORVANTA_DUCKDB_ROOT"} \
  >/dev/null
cmake --build "$build" ${JOBS:+-j "$JOBS"} >/dev/null
(cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1) ||
  { cat "$build/cpack.log" >&2; exit 1; }
