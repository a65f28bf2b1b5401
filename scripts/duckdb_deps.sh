#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: scripts/duckdb_deps.sh [DIR [ARCH]]   (default: build/_deps/duckdb x64)
# Fetches the pinned DuckDB that the DuckDB extension builds and tests
# against, from the npm registry, into DIR: include/duckdb.h and
# include/duckdb_extension.h (from the npm package duckdb) and
# lib/libduckdb.so (from @duckdb/node-bindings-linux-ARCH, ARCH x64 or
# arm64). npm pack only downloads; each tarball must then have the digest
# pinned below before anything is taken from it, since the version check
# runs the library: it checks that the library is the version the headers
# come from (an arm64 one with the cross compiler and under qemu-aarch64),
# then writes DIR/VERSION. A DIR whose VERSION already names the pin is left
# alone. Configure with -DCORVANTA_DUCKDB_ROOT=DIR when DIR is not the
# default.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/_deps/duckdb}
arch=${2:-x64}

# One DuckDB release for headers and library. The headers' package is the
# last release of the npm package duckdb; the bindings' revision suffix
# (-r.N) is the Node binding's own, the library inside is DuckDB's release.
version=1.4.4
source_id=6ddac802ff
headers_package=duckdb@$version
library_package=@duckdb/node-bindings-linux-$arch@$version-r.4
pin="v$version $source_id $headers_package $library_package"
# The tarballs' SHA-512 digests (npm's dist.integrity, in hex) when the pin
# was chosen. npm pack checks a download only against what the registry
# serves at that moment.
headers_sha512=844249e61c9517454b8f776638ba6c5ab411d1bddde1892ab72826ea25178c72430e74aa83f5122b171be6abcdace84560f824b5ac94e9d5c2b603ea7269a9a2
declare -A library_sha512=(
  [x64]=8c14cbfd6bdfc312d3a056bfa551df4fa7a532d96d2469dcdf04aec590fd39f325b62b7d614755152dfbbc1150cd7313d59f0e5a3b528cc87eccf2b13b01cb1c
  [arm64]=55efa427df88a85e5504d583ce551e835c712861c6a93f4c24fc634534942e00a982e2fda24d772a5870ed62503ace72701fa8b107bfe34b7984e664ddc2bcda
)

if [[ -f $dir/VERSION && $(cat "$dir/VERSION") == "$pin" ]]; then
  exit 0
fi
# The version check runs the library: natively on its own machine, else
# through the emulator.
compiler=(${CC:-cc})
emulator=()
case $arch-$(uname -m) in
  x64-x86_64 | arm64-aarch64) ;;
  arm64-*)
    compiler=(aarch64-linux-gnu-gcc)
    emulator=(qemu-aarch64) ;;
  *) echo "duckdb_deps.sh: no library for '$arch' on $(uname -m)" \
          "(x64 on x86_64 Linux; arm64 anywhere, under qemu-aarch64 elsewhere)" >&2
     exit 1 ;;
esac
command -v npm >/dev/null || {
  echo "duckdb_deps.sh: npm is needed (Debian package npm)" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$headers_package" "$library_package" >/dev/null)
headers_tgz=$(ls "$work"/duckdb-"$version".tgz)
library_tgz=$(ls "$work"/duckdb-node-bindings-linux-"$arch"-*.tgz)
# check_digest <tarball> <sha512>
check_digest() {
  local got
  got=$(sha512sum "$1" | cut -d' ' -f1)
  if [[ $got != "$2" ]]; then
    echo "duckdb_deps.sh: $(basename "$1") has SHA-512 $got, not the pinned $2" >&2
    exit 1
  fi
}
check_digest "$headers_tgz" "$headers_sha512"
check_digest "$library_tgz" "${library_sha512[$arch]}"
include=package/src/duckdb/src/include
tar -xzf "$headers_tgz" -C "$work" "$include/duckdb.h" \
    "$include/duckdb_extension.h" \
    package/src/duckdb/src/function/table/version/pragma_version.cpp
mkdir -p "$work/bindings"
tar -xzf "$library_tgz" -C "$work/bindings" package/libduckdb.so

# The headers' release, as the sources they come with name it ...
pragma=$work/package/src/duckdb/src/function/table/version/pragma_version.cpp
grep -q "define DUCKDB_VERSION \"v$version\"" "$pragma" || {
  echo "duckdb_deps.sh: $headers_package does not hold DuckDB v$version" >&2
  exit 1
}
grep -q "define DUCKDB_SOURCE_ID \"$source_id\"" "$pragma" || {
  echo "duckdb_deps.sh: $headers_package is not DuckDB source $source_id" >&2
  exit 1
}
# ... and the library's, as it reports them itself.
cat >"$work/version.c" <<'C'
#include <stdio.h>
#include "duckdb.h"
int main(void) {
  duckdb_database db;
  duckdb_connection con;
  duckdb_result result;
  if (duckdb_open(NULL, &db) != DuckDBSuccess) return 1;
  if (duckdb_connect(db, &con) != DuckDBSuccess) return 1;
  if (duckdb_query(con, "SELECT source_id FROM pragma_version()", &result) !=
      DuckDBSuccess) return 1;
  char* id = duckdb_value_varchar(&result, 0, 0);
  printf("%s %s\n", duckdb_library_version(), id);
  duckdb_free(id);
  duckdb_destroy_result(&result);
  duckdb_disconnect(&con);
  duckdb_close(&db);
  return 0;
}
C
"${compiler[@]}" -o "$work/version" "$work/version.c" -I"$work/$include" \
   "$work/bindings/package/libduckdb.so" -Wl,-rpath,"$work/bindings/package"
reported=$("${emulator[@]}" "$work/version")
if [[ $reported != "v$version $source_id" ]]; then
  echo "duckdb_deps.sh: $library_package holds DuckDB '$reported'," \
       "not 'v$version $source_id' of the headers" >&2
  exit 1
fi

rm -rf "$dir"
mkdir -p "$dir/include" "$dir/lib"
cp "$work/$include/duckdb.h" "$work/$include/duckdb_extension.h" "$dir/include/"
cp "$work/bindings/package/libduckdb.so" "$dir/lib/"
echo "$pin" >"$dir/VERSION"
echo "DuckDB $reported in $dir"
