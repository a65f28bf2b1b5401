#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: user_install_test.sh SOURCE_DIR BUILD_DIR PG_CONFIG PORT
# An unprivileged user installs the build into folders of its own with
# cmake --install, once staged with DESTDIR and once into a prefix: each
# install exits 0 and writes nothing outside its prefix (every file of its
# manifest, and every file in the stage, is below it), and the PostgreSQL
# extension's files are among them at the places the server's own folders
# have below its prefix (CorvantaPostgresqlServer.sh layout). Then a throw-away server
# runs from that prefix as that user, on a Unix socket on PORT alone
# (CorvantaPostgresqlServer.sh start-prefix adds the server's own files beside the
# install), and there, with no setting of the extension's, CREATE EXTENSION
# corvanta_udf and list_at work and corvanta_udf.list_at_library names the
# list_at library that the install put under the prefix.
# Exits 77 (skipped) where the server or psql is absent, or the user cannot
# read the build tree.
#
# Run by root (as CI is), the user is postgres (or nobody) and the build tree
# root's, where cmake --install cannot write its manifest (the build folder's
# install_manifest.txt, its only write there). So the user installs from a
# folder of its own holding a copy of the build's top-level cmake_install.cmake
# with only the manifest's path changed: every install rule is the build's
# own. That also keeps this test's manifest apart from the other package
# tests' installs of the same build tree.
set -euo pipefail
source_dir=$1 build=$2 pg_config=$3 port=$4
cluster_sh=$source_dir/cmake/CorvantaPostgresqlServer.sh
bindir=$("$pg_config" --bindir)
for program in postgres initdb pg_ctl; do
  [[ -x $bindir/$program ]] ||
    { echo "skipped: no $bindir/$program (Debian package postgresql)"; exit 77; }
done
command -v psql >/dev/null ||
  { echo "skipped: no psql (Debian package postgresql-client)"; exit 77; }

user=$("$cluster_sh" user)
as_user() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u "$user" -- "$@"; else "$@"; fi
}
as_user test -r "$build/cmake_install.cmake" ||
  { echo "skipped: $user cannot read the build tree $build"; exit 77; }
work=$(mktemp -d /tmp/corvanta-user-install.XXXXXX)
chmod 755 "$work"
trap '"$cluster_sh" stop "$work/cluster"; rm -rf "$work"' EXIT

installer=$work/installer stage=$work/stage prefix=$work/prefix
mkdir "$installer" "$stage" "$prefix"
manifest_line="file(WRITE \"$build/\${CMAKE_INSTALL_MANIFEST}\""
found=0
while IFS= read -r line; do
  if [[ $line == "$manifest_line" ]]; then
    line="file(WRITE \"$installer/\${CMAKE_INSTALL_MANIFEST}\""
    found=$((found + 1))
  fi
  printf '%s\n' "$line"
done < "$build/cmake_install.cmake" > "$installer/cmake_install.cmake"
[[ $found == 1 ]] ||
  { echo "$build/cmake_install.cmake has $found lines '$manifest_line', not one"; exit 1; }
if [[ $(id -u) -eq 0 ]]; then chown -R "$user" "$installer" "$stage" "$prefix"; fi

places=$("$cluster_sh" layout "$pg_config")
{ read -r _; read -r pg_share; read -r pg_lib; } <<< "$places"
# under ROOT FILE...: prints each FILE not below ROOT.
under() {
  local root=$1
  shift
  printf '%s\n' "$@" | awk -v root="$root/" 'index($0, root) != 1'
}
# install_as_user ROOT [VAR=VALUE...] -- CMAKE_INSTALL_ARGS...: cmake --install
# as the user, which must succeed with a manifest of files below ROOT alone,
# the extension's files included. Sets written, the manifest's files.
install_as_user() {
  local root=$1 environment=() outside
  shift
  while [[ $1 != -- ]]; do environment+=("$1"); shift; done
  shift
  rm -f "$installer/install_manifest.txt"
  as_user env "${environment[@]}" cmake --install "$installer" "$@" > "$work/install.log" 2>&1 ||
    { cat "$work/install.log"; echo "the install as $user into $root failed"; exit 1; }
  mapfile -t written < "$installer/install_manifest.txt"
  [[ ${#written[@]} -gt 0 ]] || { echo "the install into $root wrote nothing"; exit 1; }
  outside=$(under "$root" "${written[@]}")
  [[ -z $outside ]] || { echo "the install into $root wrote outside it:"; echo "$outside"; exit 1; }
  for file in "$pg_lib/corvanta_udf.so" "$pg_share/extension/corvanta_udf.control" \
              "$pg_share/extension/corvanta_udf--1.0.sql"; do
    printf '%s\n' "${written[@]}" | grep -xF "$root/$file" >/dev/null ||
      { echo "the install into $root did not write $root/$file"; cat "$installer/install_manifest.txt"; exit 1; }
  done
}

# The manifest names the files without DESTDIR; the stage holds them.
install_as_user /opt/corvanta-udf "DESTDIR=$stage" -- --prefix /opt/corvanta-udf
mapfile -t staged < <(find "$stage" -type f -o -type l)
outside=$(under "$stage/opt/corvanta-udf" "${staged[@]}")
[[ -z $outside ]] || { echo "the staged install wrote outside its prefix:"; echo "$outside"; exit 1; }

install_as_user "$prefix" -- --prefix "$prefix"
list_at_installed=$(printf '%s\n' "${written[@]}" | grep '/corvanta-udf/libcorvanta_list_at\.so$') ||
  { echo "the install wrote no list_at library"; exit 1; }

"$cluster_sh" start-prefix "$work/cluster" "$pg_config" "$prefix" "$port" >/dev/null
# One session: the setting exists once the module is loaded.
result=$("$cluster_sh" psql "$work/cluster" "$port" -q -A -t -v ON_ERROR_STOP=1 \
  -c "CREATE EXTENSION corvanta_udf" \
  -c "SELECT list_at('x,y,z', 1, ',')" \
  -c "SELECT setting, source FROM pg_settings WHERE name = 'corvanta_udf.list_at_library'" \
  -c "SHOW corvanta_udf.list_at_library" 2>&1) ||
  { echo "$result"; exit 1; }
mapfile -t lines <<< "$result"
[[ ${lines[0]} == y ]] || { echo "list_at('x,y,z', 1, ',') gave: $result"; exit 1; }
[[ ${lines[1]} == *"|default" ]] ||
  { echo "corvanta_udf.list_at_library is set, not its default: ${lines[1]}"; exit 1; }
shown=${lines[2]}
[[ $shown == "$(realpath "$list_at_installed")" ]] ||
  { echo "corvanta_udf.list_at_library is '$shown', not the installed $list_at_installed"; exit 1; }
echo "user install test passed: $user installed into $prefix; list_at_library $shown"
