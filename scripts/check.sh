#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: scripts/check.sh [--update-abi] BUILD_DIR
# Lint and ABI checks:
# - every source file carries its SPDX licence line;
# - every C++ file is formatted as .clang-format says;
# - clang-tidy (.clang-tidy) finds nothing in the UDF libraries, the element
#   search (as built for x86-64 and for aarch64), the host runtime, the
#   bridges and the interface headers;
# - the library's exported dynamic symbols are exactly abi/exports.txt;
# - abidiff --no-default-suppression finds no change against the committed
#   baseline abi/libcorvanta_list_at.abi (the layouts of StringRef,
#   UDFContext, ByteMemoryPool and MemoryChunk included).
# After a deliberate interface change, regenerate both ABI files with
#   scripts/check.sh --update-abi build/release
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
update=false
if [[ ${1:-} == --update-abi ]]; then
  update=true
  shift
fi
build=${1:?usage: scripts/check.sh [--update-abi] BUILD_DIR}
lib=$build/bin/libcorvanta_list_at.so
cd "$root"

exports() { nm -D --defined-only --format=just-symbols "$lib" | LC_ALL=C sort; }
abi() { abidw --no-corpus-path --no-comp-dir-path --out-file "$1" "$lib"; }

if $update; then
  exports > abi/exports.txt
  abi abi/libcorvanta_list_at.abi
  echo "updated abi/exports.txt and abi/libcorvanta_list_at.abi"
  exit 0
fi

status=0
echo "=== licence lines"
# Every source file, script and build file names its licence near its top.
missing=$(git ls-files '*.cc' '*.h' '*.inc' '*.sh' '*.py' '*.cmake' '*.cmake.in' \
            '*.pc.in' '*.sql' '*.map' '*.bash' '*.1' '*.gp' 'CMakeLists.txt' 'Makefile' |
          while read -r file; do
            head -n 3 "$file" | grep -q 'SPDX-License-Identifier: Apache-2.0' || echo "$file"
          done)
if [[ -n $missing ]]; then
  echo "no SPDX-License-Identifier line in:"
  echo "$missing"
  status=1
fi
echo "=== clang-format"
if ! git ls-files '*.cc' '*.h' '*.inc' | xargs clang-format --dry-run --Werror; then
  echo "unformatted files: run clang-format -i on them"
  status=1
fi
echo "=== clang-tidy"
# clang-tidy counts the warnings it suppressed in system headers on every
# file ("N warnings generated."): that count says nothing on a passing run,
# so only it is dropped; every finding still shows.
# The kernels of x86-64 here, aarch64's (its NEON unit, and the portable
# and dispatch code as they compile there) below, where its headers are.
x86_kernels=()
for unit in src/kernels/*.cc; do
  [[ $unit == */isa_neon.cc ]] || x86_kernels+=("$unit")
done
if ! clang-tidy -quiet src/udfs/*/*.cc "${x86_kernels[@]}" host/src/udf_*.cc host/src/mem_pool.cc \
     host/src/signature.cc host/src/time_values.cc host/src/bound_udf.cc \
     bridges/sqlite/*.cc -- -std=c++17 -Iinclude -Isrc/kernels/include \
     -Isrc/kernels -Ihost/include -Ihost/internal -DCORVANTA_LIST_AT_LIBRARY_FILE='"x"' \
     2> >(grep -v -E '^[0-9]+ warnings? generated\.$' >&2); then
  status=1
fi
if [[ -d /usr/aarch64-linux-gnu/include ]]; then
  if ! clang-tidy -quiet src/kernels/isa_neon.cc src/kernels/isa_portable.cc \
       src/kernels/dispatch.cc src/kernels/search.cc src/kernels/multi_byte_search.cc \
       -- -std=c++17 --target=aarch64-linux-gnu -Isrc/kernels/include -Isrc/kernels \
       2> >(grep -v -E '^[0-9]+ warnings? generated\.$' >&2); then
    status=1
  fi
else
  echo "(no aarch64 headers in /usr/aarch64-linux-gnu: the NEON kernels not checked)"
fi
# The DuckDB extension and its test host, where the pinned DuckDB's headers
# are (scripts/duckdb_deps.sh).
duckdb_include=build/_deps/duckdb/include
if [[ -f $duckdb_include/duckdb_extension.h ]] &&
   ! clang-tidy -quiet bridges/duckdb/*.cc test/bridges/duckdb/*.cc -- \
     -std=c++17 -Iinclude -Ihost/include -isystem "$duckdb_include" \
     -DCORVANTA_LIST_AT_LIBRARY_FILE='"x"' -DCORVANTA_DUCKDB_EXTENSION_PATH='"x"' \
     -DUPPER_UDF_PATH='"x"' \
     2> >(grep -v -E '^[0-9]+ warnings? generated\.$' >&2); then
  status=1
fi
echo "=== exported symbols"
if ! diff -u abi/exports.txt <(exports); then
  echo "the exported symbols changed (abi/exports.txt)"
  status=1
fi
echo "=== abidiff"
if ! abidiff --no-default-suppression abi/libcorvanta_list_at.abi "$lib"; then
  echo "the library's ABI changed against abi/libcorvanta_list_at.abi"
  status=1
fi
exit $status
