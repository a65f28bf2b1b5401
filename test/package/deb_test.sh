#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: deb_test.sh SOURCE_DIR WORK_DIR CXX PORT
# Builds the project for /usr in WORK_DIR, makes the Debian packages with
# cpack -G DEB, and checks them without installing them on this machine:
# their control fields (names, version, Depends from dpkg-shlibdeps), and,
# unpacked into a throw-away root with dpkg -x, that the headers land under
# include/corvanta-udf/, that the unpacked list-at prints y for x,y,z 1 ,
# that the example UDF builds with find_package against the tree and passes
# its tests (in PostgreSQL on PORT, with the unpacked extension, where a
# server is installed), and, where a PostgreSQL server is installed, that a
# throw-away server run from the unpacked /usr (Unix socket, PORT) creates
# the extension and calls list_at with its default library, the
# corvanta-udf package's.
# Exits 77 (skipped) where dpkg is absent.
set -euo pipefail
source_dir=$1 work=$2 cxx=$3 port=$4
for tool in dpkg dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null ||
    { echo "skipped: $tool is not installed (Debian packages dpkg, dpkg-dev)"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work"
cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_INSTALL_PREFIX=/usr \
  -DCORVANTA_BUILD_TESTS=OFF -DCORVANTA_BUILD_BENCHMARKS=OFF \
  -DCORVANTA_BUILD_FUZZERS=OFF >/dev/null
cmake --build "$work/build" >/dev/null
(cd "$work/build" && cpack -G DEB >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; exit 1; }

field() { dpkg-deb -f "$1" "$2"; }
deb() {  # the one package file named $1
  local files=("$work/build/$1"_*.deb)
  [[ -f ${files[0]} ]] || { echo "no package $1"; ls "$work/build"/*.deb; exit 1; }
  echo "${files[0]}"
}
version=$(sed -n 's/^  VERSION \([0-9.]*\)$/\1/p' "$source_dir/CMakeLists.txt" | head -n 1)
dev=$(deb corvanta-udf-dev)
udf=$(deb corvanta-udf)
sqlite=$(deb corvanta-udf-sqlite)
for package in "$dev" "$udf" "$sqlite"; do
  [[ $(field "$package" Version) == "$version" ]] ||
    { echo "$package: version $(field "$package" Version), not $version"; exit 1; }
done
[[ $(field "$udf" Depends) == *libc6* && $(field "$udf" Depends) == *libstdc++6* ]] ||
  { echo "corvanta-udf Depends lacks what dpkg-shlibdeps finds: $(field "$udf" Depends)"; exit 1; }
[[ $(field "$sqlite" Depends) == *"corvanta-udf (= $version)"* ]] ||
  { echo "corvanta-udf-sqlite does not depend on corvanta-udf: $(field "$sqlite" Depends)"; exit 1; }
if pg_config >/dev/null 2>&1; then
  major=$(pg_config --version | grep -o '[0-9]\+' | head -1)
  pg=$(deb "postgresql-$major-corvanta-udf")
  [[ $(field "$pg" Depends) == *"postgresql-$major"* ]] ||
    { echo "the PostgreSQL package does not depend on the server"; exit 1; }
  dpkg-deb -c "$pg" > "$work/pg.contents"
  grep -q "./usr/lib/postgresql/$major/lib/corvanta_udf.so" "$work/pg.contents" ||
    { echo "the PostgreSQL module is not in the server's folder"; exit 1; }
  grep -q "./usr/share/postgresql/$major/extension/corvanta_udf.control" "$work/pg.contents" ||
    { echo "the extension's control file is not in the server's folder"; exit 1; }
fi

root=$work/root
for package in "$work/build"/*.deb; do dpkg -x "$package" "$root"; done
for package in corvanta-udf corvanta-udf-dev corvanta-udf-sqlite; do
  test -f "$root/usr/share/doc/$package/copyright" ||
    { echo "$package has no copyright file"; exit 1; }
done
grep -q "Apache License" "$root/usr/share/doc/corvanta-udf/copyright"
test -f "$root/usr/include/corvanta-udf/base/string_ref.h"
test -f "$root/usr/include/corvanta-udf/host/udf_loader.h"
[[ ! -e $root/usr/include/base ]] || { echo "headers outside include/corvanta-udf"; exit 1; }
[[ $("$root/usr/bin/list-at" x,y,z 1 ,) == y ]] ||
  { echo "the unpacked list-at does not print y"; exit 1; }
cmake -S "$source_dir/examples/upper_udf" -B "$work/example" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$root/usr" \
  -DCORVANTA_POSTGRESQL_TEST_PORT="$port" >/dev/null
cmake --build "$work/example" >/dev/null
ctest --test-dir "$work/example" --output-on-failure --timeout 120 > "$work/example.log" ||
  { cat "$work/example.log"; exit 1; }

# A throw-away server run from the unpacked /usr finds the extension, and its
# default list_at library is the one of the corvanta-udf package.
bindir=$(pg_config --bindir 2>/dev/null || true)
if [[ -x $bindir/postgres && -x $bindir/initdb ]] && command -v psql >/dev/null; then
  cluster_sh=$source_dir/cmake/CorvantaPostgresqlServer.sh cluster=$work/cluster
  trap '"$cluster_sh" stop "$cluster"' EXIT
  "$cluster_sh" start-prefix "$cluster" "$(command -v pg_config)" "$root/usr" "$port" >/dev/null
  list_at=$(find "$root/usr" -name libcorvanta_list_at.so)
  expected="y
$(realpath "$list_at")"
  actual=$("$cluster_sh" psql "$cluster" "$port" -q -A -t -v ON_ERROR_STOP=1 \
    -c "CREATE EXTENSION corvanta_udf" -c "SELECT list_at('x,y,z', 1, ',')" \
    -c "SHOW corvanta_udf.list_at_library" 2>&1) || true
  [[ $actual == "$expected" ]] ||
    { echo "the unpacked packages in a server: expected"; echo "$expected"; echo "got"; echo "$actual"; exit 1; }
  "$cluster_sh" stop "$cluster"
else
  echo "no PostgreSQL server (Debian package postgresql): the extension was not run"
fi
rm -rf "$work"
echo "Debian package test passed"
