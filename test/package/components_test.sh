#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: components_test.sh BUILD_DIR [duckdb]
# (duckdb: the build has the DuckDB extension, and so its component)
# Installs each install component on its own (staged with DESTDIR) and checks
# that it holds what it should and nothing of another; that the build knows
# exactly these components (a misspelt COMPONENT is an unknown component, an
# error here); and that a full install is their union.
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
lib/pkgconfig/corvanta-udf.pc"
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
