#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: deb_test.sh SOURCE_DIR WORK_DIR CXX PORT [DUCKDB_ROOT DUCKDB_SQL_RUNNER]
# Builds the Debian packages of SOURCE_DIR in WORK_DIR with scripts/deb.sh
# and checks them without installing them on this machine:
# - lintian, where it is installed, reports no error, warning or info tag;
# - their control fields (names, version, Depends from dpkg-shlibdeps and on
#   each other);
# - each package's copyright file is machine-readable and refers to Debian's
#   copy of the licence, its changelog.gz is a Debian changelog of this
#   version, and the man page is compressed;
# - every ELF file is stripped, and a -dbgsym package holds its debug
#   information under its build ID;
# and, unpacked into a throw-away root with dpkg -x:
# - that corvanta-udf-dev and what it depends on alone build a UDF with
#   find_package;
# - that the headers land under include/corvanta-udf/, that the unpacked
#   list-at prints y for x,y,z 1 , and that the example UDF builds with
#   find_package against the tree and passes its tests (in PostgreSQL on PORT,
#   with the unpacked extension, where a server is installed);
# - where a PostgreSQL server is installed, that a throw-away server run
#   from the unpacked /usr (Unix socket, PORT) creates the extension and
#   calls list_at with its default library, the corvanta-udf package's;
# - with DUCKDB_ROOT (the pinned DuckDB, scripts/duckdb_deps.sh), that
#   corvanta-udf-duckdb holds the DuckDB extension in the plug-in folder, and
#   that the pinned DuckDB (through DUCKDB_SQL_RUNNER) loads the unpacked one
#   and calls list_at from the corvanta-udf package.
# Exits 77 (skipped) where dpkg or dpkg-dev is absent.
set -euo pipefail
source_dir=$1 work=$2 cxx=$3 port=$4 duckdb_root=${5:-} duckdb_runner=${6:-}
for tool in dpkg dpkg-deb dpkg-shlibdeps dpkg-buildflags dpkg-parsechangelog; do
  command -v "$tool" >/dev/null ||
    { echo "skipped: $tool is not installed (Debian packages dpkg, dpkg-dev)"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work"
CORVANTA_DUCKDB_ROOT=$duckdb_root "$source_dir/scripts/deb.sh" "$work/build" "$cxx"
shopt -s nullglob
debs=("$work/build"/*.deb) ddebs=("$work/build"/*.ddeb)
shopt -u nullglob

# Every error, warning and info tag lintian knows of, on all the packages at
# once (so that it sees the -dbgsym packages' doc links resolve). What is
# left, shown only with --pedantic and --display-experimental: the PostgreSQL
# module in the server's folder /usr/lib/postgresql/N/lib (a repeated path
# segment) and the CMake package's server helper, a program that
# corvanta_add_postgresql_test() runs from the package's folder (an
# executable in /usr/lib).
# With clang++ a binary calls fprintf and snprintf unfortified (clang has no
# __va_arg_pack, which glibc's fortified printf family needs) while memcpy is
# fortified; lintian reads that as no fortification at all.
suppress=()
if "$cxx" --version | grep clang >/dev/null; then
  suppress=(--suppress-tags hardening-no-fortify-functions)
fi
if command -v lintian >/dev/null; then
  lintian --display-info --fail-on error,warning,info "${suppress[@]}" \
    "${debs[@]}" "${ddebs[@]}" > "$work/lintian.log" 2>&1 ||
    { echo "lintian:"; grep -v 'root privileges' "$work/lintian.log"; exit 1; }
else
  echo "lintian is not installed (Debian package lintian): the packages were not linted"
fi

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
# The SQL test helpers call list_at from the plug-in folder corvanta-udf makes.
[[ $(field "$dev" Depends) == *"corvanta-udf (= $version)"* ]] ||
  { echo "corvanta-udf-dev does not depend on corvanta-udf: $(field "$dev" Depends)"; exit 1; }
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

if [[ -n $duckdb_root ]]; then
  duckdb=$(deb corvanta-udf-duckdb)
  [[ $(field "$duckdb" Depends) == *"corvanta-udf (= $version)"* ]] ||
    { echo "corvanta-udf-duckdb does not depend on corvanta-udf: $(field "$duckdb" Depends)"; exit 1; }
  dpkg-deb -c "$duckdb" > "$work/duckdb.contents"
  grep -q "\./usr/lib/\([^/]*/\)\?corvanta-udf/corvanta_udf\.duckdb_extension$" "$work/duckdb.contents" ||
    { echo "the DuckDB extension is not in the plug-in folder:"; cat "$work/duckdb.contents"; exit 1; }
fi

# Each package on its own: its doc folder, its ELF files stripped, with their
# debug information under their build IDs in its -dbgsym package.
mkdir -p "$work/one"
for ddeb in "${ddebs[@]}"; do
  name=$(field "$ddeb" Package)
  [[ $(field "$ddeb" Depends) == "${name%-dbgsym} (= $version)" ]] ||
    { echo "$name Depends: $(field "$ddeb" Depends), not ${name%-dbgsym} (= $version)"; exit 1; }
  dpkg -x "$ddeb" "$work/dbgsym"
done
for package in "${debs[@]}"; do
  name=$(field "$package" Package)
  tree=$work/one/$name doc=$work/one/$name/usr/share/doc/$name
  dpkg -x "$package" "$tree"
  [[ $(head -n 1 "$doc/copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] &&
    grep -qx "License: Apache-2.0" "$doc/copyright" &&
    grep -q '"/usr/share/common-licenses/Apache-2.0"' "$doc/copyright" &&
    ! grep -q "TERMS AND CONDITIONS" "$doc/copyright" ||
    { echo "$name: not a machine-readable copyright file naming Debian's Apache-2.0 text:"; head -n 5 "$doc/copyright"; exit 1; }
  [[ -f $doc/changelog.gz ]] || { echo "$name has no usr/share/doc/$name/changelog.gz"; exit 1; }
  gzip -dc "$doc/changelog.gz" > "$work/changelog"
  parsed=$(dpkg-parsechangelog -l "$work/changelog" -S Source)/$(dpkg-parsechangelog -l "$work/changelog" -S Version)
  [[ $parsed == "corvanta-udf/$version" ]] ||
    { echo "$name: changelog.gz is of $parsed, not corvanta-udf/$version"; exit 1; }
  while IFS= read -r -d '' file; do
    sections=$(readelf -S -W "$file" 2>/dev/null) || continue  # not ELF
    if [[ $file == *.a ]]; then
      [[ $sections != *" .debug_"* ]] || { echo "$name: ${file#"$tree"} has debug information"; exit 1; }
      continue
    fi
    [[ $sections != *" .debug_"* && $sections != *" .symtab "* ]] ||
      { echo "$name: ${file#"$tree"} is not stripped"; exit 1; }
    id=$(readelf -n "$file" | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p')
    debug=$work/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    [[ -n $id && -f $debug ]] ||
      { echo "$name: no -dbgsym package holds ${file#"$tree"} (build ID '$id')"; exit 1; }
    readelf -S -W "$debug" 2>/dev/null | grep " .debug_info " >/dev/null ||
      { echo "$name: the debug file of ${file#"$tree"} has no .debug_info"; exit 1; }
  done < <(find "$tree" -type f -print0)
done
man=$work/one/corvanta-udf/usr/share/man/man1/list-at.1.gz
gzip -t "$man" || { echo "the man page is not usr/share/man/man1/list-at.1.gz"; exit 1; }

# corvanta-udf-dev with the packages it depends on, and no other, is enough
# to build the example UDF and pass its tests.
minimal=$work/minimal
dpkg -x "$dev" "$minimal"
for dependency in $(field "$dev" Depends | tr ',' '\n' | sed 's/(.*//'); do
  for package in "${debs[@]}"; do
    [[ $(field "$package" Package) != "$dependency" ]] || dpkg -x "$package" "$minimal"
  done
done
cmake -S "$source_dir/examples/upper_udf" -B "$work/minimal-example" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$minimal/usr" > "$work/minimal.log" 2>&1 &&
  cmake --build "$work/minimal-example" >> "$work/minimal.log" 2>&1 &&
  ctest --test-dir "$work/minimal-example" --output-on-failure --timeout 120 >> "$work/minimal.log" 2>&1 ||
  { echo "the example against corvanta-udf-dev and its Depends alone:"; cat "$work/minimal.log"; exit 1; }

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

# The pinned DuckDB loads the unpacked extension (its trailer survived the
# stripping), which calls list_at from the corvanta-udf package's folder.
if [[ -n $duckdb_root ]]; then
  extension=$(find "$root/usr" -name corvanta_udf.duckdb_extension)
  printf "%s\n" "LOAD '@extension';" "SELECT list_at('x,y,z', 1, ',') AS element;" > "$work/duckdb.sql"
  printf "%s\n" "LOAD '@extension';" "SELECT list_at('x,y,z', 1, ',') AS element;" "'y'" \
    > "$work/duckdb.expected"
  "$duckdb_runner" --var extension="$extension" "$work/duckdb.sql" "$work/duckdb.expected" ||
    { echo "the pinned DuckDB does not run the unpacked extension"; exit 1; }
fi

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
