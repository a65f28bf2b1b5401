#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: components_test.sh BUILD_DIR [duckdb]
# (duckdb: the build has the DuckDB extension, and so its component)
# Installs each install component on its own (staged with DESTDIR) and checks
# that it holds what it should and nothing of another; that the build knows
# exactly these components (a misspelt COMPONENT is an unknown component, an
# error here); that headers and host alone make a working CMake package; and
# that a full install is their union.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
# Not the server's own prefix, so a file installed to an absolute folder
# outside the prefix matches no pattern.
prefix=opt/corvanta-udf
places=$("$here/../../cmake/CorvantaPostgresqlServer.sh" layout pg_config)
{ read -r _; read -r pg_share; read -r pg_lib; } <<< "$places"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expected=(headers host postgresql runtime sqlite tools)
if [[ ${2:-} == duckdb ]]; then
  expected=(duckdb "${expected[@]}")
fi
known=$(tr '\n' ' ' < "$build/install-components.txt")
if [[ $known != "${expected[*]} " ]]; then
  echo "the build's install components are '$known', not '${expected[*]}'"
  exit 1
fi

files() {  # files STAGE: the files below STAGE, relative, sorted
  (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
}
# One pattern per line that some file of the component must match.
declare -A must=(
  [headers]="include/corvanta-udf/base/string_ref.h
include/corvanta-udf/udf/corvanta_udf.h
include/corvanta-udf/udf/corvanta_udf_export.h
include/corvanta-udf/udf/corvanta_udf_manifest.h
lib/cmake/CorvantaUdf/CorvantaUdfConfig.cmake
lib/cmake/CorvantaUdf/CorvantaAddUdf.cmake
lib/cmake/CorvantaUdf/CorvantaSqliteTest.cmake
lib/cmake/CorvantaUdf/CorvantaRunSqliteTest.cmake
lib/cmake/CorvantaUdf/CorvantaPostgresqlTest.cmake
lib/cmake/CorvantaUdf/CorvantaPostgresqlExtension.cmake
lib/cmake/CorvantaUdf/CorvantaInstallPostgresqlControl.cmake
lib/cmake/CorvantaUdf/CorvantaPostgresqlServer.sh
lib/pkgconfig/corvanta-udf.pc
bin/corvanta-udf-check-exports
share/man/man1/corvanta-udf-check-exports.1.gz"
  [host]="include/corvanta-udf/host/udf_loader.h
include/corvanta-udf/host/udf_manifest.h
libexec/corvanta-udf/corvanta-udf-check
lib/libcorvanta_host.a
lib/cmake/CorvantaUdf/CorvantaUdfHostTargets.cmake
lib/pkgconfig/corvanta-udf-host.pc"
  [runtime]="lib/corvanta-udf/libcorvanta_list_at.so"
  [tools]="bin/list-at
share/man/man1/list-at.1.gz
share/bash-completion/completions/list-at"
  [sqlite]="lib/corvanta-udf/libcorvanta_sqlite.so"
  [duckdb]="lib/corvanta-udf/corvanta_udf.duckdb_extension"
  [postgresql]="$pg_lib/corvanta_udf.so
$pg_share/extension/corvanta_udf.control
$pg_share/extension/corvanta_udf--1.0.sql")
for component in "${expected[@]}"; do
  stage=$work/$component
  DESTDIR=$stage cmake --install "$build" --prefix "/$prefix" --component "$component" >/dev/null
  [[ -d $stage ]] || { echo "component $component installs nothing"; exit 1; }
  files "$stage" > "$work/$component.list"
  while read -r pattern; do
    grep -qx "$prefix/$pattern" "$work/$component.list" ||
      { echo "component $component lacks $pattern"; cat "$work/$component.list"; exit 1; }
  done <<< "${must[$component]}"
done
# The host headers are exactly those a UDF author's test or an engine bridge
# may include: the engine's layout views stay with this project's tests and
# fuzzers.
host_headers=$(sed -n "s|^$prefix/include/corvanta-udf/host/||p" "$work/host.list" | tr '\n' ' ')
expected_host_headers="bound_udf.h bridge_args.h bridge_scope.h list_at_udf.h load_request.h own_folder.h pool_reset.h signature.h sql_name.h time_range.h time_values.h udf_call.h udf_loader.h udf_manifest.h utf8.h "
[[ $host_headers == "$expected_host_headers" ]] ||
  { echo "host headers installed: '$host_headers', expected '$expected_host_headers'"; exit 1; }
# What an author needs, headers and host, alone make a package that
# find_package takes, with no plug-in folder, and that builds and unit-tests
# the example UDF; the runtime component adds the folder.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
author=$work/author
for component in headers host; do
  DESTDIR=$author cmake --install "$build" --prefix "/$prefix" --component "$component" >/dev/null
done
mkdir -p "$work/probe"
cat > "$work/probe/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(Probe LANGUAGES CXX)
find_package(CorvantaUdf 1 CONFIG REQUIRED COMPONENTS host ${WANT})
message(STATUS "plug-in folder: '${CorvantaUdf_PLUGIN_DIR}'")
CMAKE
# probe STAGE [COMPONENT]: configures the probe against STAGE's package.
probe() {
  rm -rf "$work/probe/build"
  timeout 120 cmake -S "$work/probe" -B "$work/probe/build" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$1/$prefix" -DWANT="${2:-}" > "$work/probe.log" 2>&1
}
probe "$author" ||
  { echo "find_package rejects the headers and host components alone:"; cat "$work/probe.log"; exit 1; }
grep -qx -- "-- plug-in folder: ''" "$work/probe.log" ||
  { echo "headers and host alone give a plug-in folder:"; cat "$work/probe.log"; exit 1; }
if probe "$author" runtime; then
  echo "find_package(COMPONENTS runtime) accepts a package without it"; exit 1
fi
timeout 120 cmake -S "$here/../../examples/upper_udf" -B "$work/author-example" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$author/$prefix" > "$work/author.log" 2>&1 &&
  timeout 300 cmake --build "$work/author-example" >> "$work/author.log" 2>&1 &&
  ctest --test-dir "$work/author-example" -R '^upper_(udf_exports|ascii_test)$' --timeout 60 \
    --no-tests=error >> "$work/author.log" 2>&1 ||
  { echo "the example against headers and host alone:"; cat "$work/author.log"; exit 1; }
DESTDIR=$author cmake --install "$build" --prefix "/$prefix" --component runtime >/dev/null
probe "$author" runtime ||
  { echo "find_package(COMPONENTS runtime) rejects the runtime component:"; cat "$work/probe.log"; exit 1; }
grep -qx -- "-- plug-in folder: '$author/$prefix/lib/corvanta-udf'" "$work/probe.log" ||
  { echo "the runtime component gives no plug-in folder:"; cat "$work/probe.log"; exit 1; }

# corvanta_add_postgresql_test() runs the server helper as a program.
helper=$work/headers/$prefix/lib/cmake/CorvantaUdf/CorvantaPostgresqlServer.sh
[[ -x $helper ]] || { echo "$helper is not executable"; exit 1; }
# No file is in two components, and a full install is exactly their union.
cat "$work"/*.list | LC_ALL=C sort > "$work/union"
duplicates=$(uniq -d "$work/union")
[[ -z $duplicates ]] || { echo "in two components: $duplicates"; exit 1; }
DESTDIR=$work/all cmake --install "$build" --prefix "/$prefix" >/dev/null
files "$work/all" > "$work/all.list"
if ! diff -u "$work/union" "$work/all.list"; then
  echo "a full install differs from the union of the components"
  exit 1
fi
echo "components test passed"
