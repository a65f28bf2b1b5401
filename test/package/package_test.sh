#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: package_test.sh SOURCE_DIR BUILD_DIR CXX PORT
# Installs the build into a temporary prefix and uses it as a UDF author
# would: builds the example UDF with find_package and corvanta_add_udf (in a
# build folder over 200 bytes deep), runs
# its tests (the export check, a unit test through CorvantaUdf::host, its SQL
# through the installed SQLite extension and, where a PostgreSQL server is
# installed, its SQL on a throw-away server on PORT with the installed
# extension), installs it and creates its own PostgreSQL extension from the
# installed files on such a server, checks the export check (with CMake
# each export mistake fails the build; without, the installed command names
# it), the pkg-config files (no -std flag, so a C++20 build stays C++20; the
# host runtime links), the headers' C++17 floor and -fno-exceptions, and runs
# the installed list-at, which must find its library on its own.
set -euo pipefail
source_dir=$1 build_dir=$2 cxx=$3 port=$4
work=$(mktemp -d)
trap '"$source_dir/cmake/CorvantaPostgresqlServer.sh" stop "$work/cluster"; rm -rf "$work"' EXIT
# Staged with DESTDIR, as packagers do.
stage=$work/stage
prefix=$stage/opt/corvanta-udf

DESTDIR=$stage cmake --install "$build_dir" --prefix /opt/corvanta-udf >/dev/null
[[ $(ls "$stage") == opt ]] || { echo "the install wrote outside its prefix: $(ls "$stage")"; exit 1; }
if pg_config >/dev/null 2>&1; then
  # Under the prefix, where the server's folders are below the server's own.
  places=$("$source_dir/cmake/CorvantaPostgresqlServer.sh" layout pg_config)
  { read -r _; read -r pg_share; read -r pg_lib; } <<< "$places"
  test -f "$prefix/$pg_lib/corvanta_udf.so" ||
    { echo "the PostgreSQL module is not in <prefix>/$pg_lib"; exit 1; }
  test -f "$prefix/$pg_share/extension/corvanta_udf.control" ||
    { echo "the extension's control file is not in <prefix>/$pg_share/extension"; exit 1; }
fi
for file in include/corvanta-udf/base/string_ref.h include/corvanta-udf/udf/corvanta_udf.h \
            include/corvanta-udf/host/udf_loader.h lib/libcorvanta_host.a \
            lib/corvanta-udf/libcorvanta_list_at.so lib/corvanta-udf/libcorvanta_sqlite.so \
            lib/cmake/CorvantaUdf/CorvantaUdfConfigVersion.cmake \
            lib/cmake/CorvantaUdf/CorvantaAddUdf.cmake; do
  test -f "$prefix/$file" || { echo "not installed: $file"; exit 1; }
done
# Nothing lands directly in include/, where base/ could collide.
[[ $(ls "$prefix/include") == corvanta-udf ]] || { echo "stray headers in include/"; exit 1; }

# In a build folder 200 bytes deep or more, as a user's may be: its tests
# must not put anything whose path has a limit (a Unix socket's is 107
# bytes) under it.
# Open to the server's user, as a user's build tree usually is, or the
# helper would move the cluster out of it.
long=$(printf '%0100d' 0 | tr 0 x)
example=$work/$long/$long/example
chmod 755 "$work"
cmake -S "$source_dir/examples/upper_udf" -B "$example" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCORVANTA_POSTGRESQL_TEST_PORT="$port" >/dev/null
cmake --build "$example" >/dev/null
# Configured with no build type, as the README's commands leave it: the UDF
# is still compiled optimised (the host-side test program is the author's).
grep -A3 'build CMakeFiles/upper_udf.dir/upper_ascii.cc.o' "$example/build.ninja" |
  grep -- ' -O2' >/dev/null || { echo "the UDF without a build type is compiled unoptimised"; exit 1; }
# The export check, the unit test through the host runtime, the SQL tests:
# in PostgreSQL too where there is a server to run.
names=(upper_udf_exports upper_ascii_test upper_ascii_sql upper_udf_call_rules)
bindir=$(pg_config --bindir 2>/dev/null || true)
if [[ -x $bindir/postgres && -x $bindir/initdb && -x $bindir/pg_ctl ]] && command -v psql >/dev/null; then
  names+=(upper_ascii_pg)
fi
ctest --test-dir "$example" --output-on-failure --timeout 120 > "$work/ctest.log" ||
  { cat "$work/ctest.log"; exit 1; }
for name in "${names[@]}"; do
  grep -q "$name .*Passed" "$work/ctest.log" || { echo "$name did not pass"; cat "$work/ctest.log"; exit 1; }
done
# The export check's own reading, repeated here with nm: upper_ascii, its
# manifest, and otherwise only the interface types' members (an unoptimised
# build emits them).
exports=$(nm -D -C --defined-only "$example/libupper_udf.so" |
          awk '{ $1 = $2 = ""; print substr($0, 3) }' |
          grep -v -e '^corvanta::base::' -e '^corvanta_udf_manifest$' || true)
[[ $exports == upper_ascii ]] || { echo "unexpected exports: $exports"; exit 1; }
cmake --install "$example" --prefix "$work/example-prefix" >/dev/null
example_library=$work/example-prefix/lib/corvanta-udf/libupper_udf.so
test -f "$example_library"
if [[ ${names[*]} == *upper_ascii_pg* ]]; then
  # The example's own extension, installed with its library: its control
  # file names the installed library, and a server with the installed
  # corvanta_udf and these files creates it and calls its function.
  control=$work/example-prefix/$pg_share/extension/upper_udf.control
  test -f "$work/example-prefix/$pg_share/extension/upper_udf--1.0.sql" ||
    { echo "the example's extension script is not installed"; exit 1; }
  grep -x "module_pathname = '$example_library'" "$control" >/dev/null ||
    { echo "the installed $control does not name $example_library:"; cat "$control"; exit 1; }
  cluster_sh=$source_dir/cmake/CorvantaPostgresqlServer.sh
  "$cluster_sh" start "$work/cluster" pg_config "$prefix/$pg_lib/corvanta_udf.so" \
    "$prefix/$pg_share/extension" --extension "$control" "$port" >/dev/null
  called=$("$cluster_sh" psql "$work/cluster" "$port" -qAt -v ON_ERROR_STOP=1 \
    -c "CREATE EXTENSION upper_udf CASCADE" -c "SELECT upper_ascii('installed')" 2>&1) ||
    { echo "$called"; exit 1; }
  [[ $called == *INSTALLED ]] || { echo "the installed upper_udf extension gave: $called"; exit 1; }
  # The socket's folder: short, private, and gone with the cluster.
  socket=$("$cluster_sh" socket "$work/cluster")
  [[ $socket == /tmp/* && $(stat -c %a "$socket") == 700 && -S $socket/.s.PGSQL.$port ]] ||
    { echo "the socket folder '$socket' is not a private folder under /tmp"; ls -ld "$socket"; exit 1; }
  "$cluster_sh" stop "$work/cluster"
  [[ ! -e $socket ]] || { echo "stop left the socket folder $socket"; exit 1; }
fi

# A UDF may leave the engine's members undefined (a local StringRef is
# destroyed by the engine's destructor), and nothing else: a symbol neither
# the engine nor a linked library defines fails the build, not a dlopen.
mkdir -p "$work/members"
cat > "$work/members/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(Members LANGUAGES CXX)
find_package(CorvantaUdf REQUIRED)
corvanta_add_udf(keeps_ref SOURCES keeps_ref.cc EXPORTS keeps_ref)
corvanta_add_udf(needs_more SOURCES needs_more.cc EXPORTS needs_more)
CMAKE
cat > "$work/members/keeps_ref.cc" <<'CXX'
#include <cstring>
#include <string>
#include "udf/corvanta_udf.h"
using corvanta::base::StringRef;
extern "C" __attribute__((visibility("default"))) void keeps_ref(
    corvanta::base::UDFContext* ctx, StringRef* s, StringRef* out) {
  if (s == nullptr || out == nullptr) return;
  StringRef head = *s;
  const std::string copy = head.ToString();
  char* bytes = ctx->pool->Alloc(static_cast<uint32_t>(copy.size()));
  if (!copy.empty()) std::memcpy(bytes, copy.data(), copy.size());
  *out = StringRef(static_cast<uint32_t>(copy.size()), bytes);
}
CXX
cat > "$work/members/needs_more.cc" <<'CXX'
#include "udf/corvanta_udf.h"
void engine_helper();
extern "C" __attribute__((visibility("default"))) void needs_more(
    corvanta::base::UDFContext*, corvanta::base::StringRef*,
    corvanta::base::StringRef*) {
  engine_helper();
}
CXX
cmake -S "$work/members" -B "$work/members/build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/members/build" --target keeps_ref >/dev/null ||
  { echo "a UDF with a local StringRef does not build"; exit 1; }
nm -D --undefined-only "$work/members/build/libkeeps_ref.so" | grep StringRefD1Ev >/dev/null ||
  { echo "the UDF defines the engine's StringRef destructor itself"; exit 1; }
if cmake --build "$work/members/build" --target needs_more > "$work/members.log" 2>&1; then
  echo "a UDF that needs a symbol no one defines was built"; exit 1
fi
grep -q "undefined reference to .engine_helper()" "$work/members.log" ||
  { cat "$work/members.log"; exit 1; }

# The export check runs from the package's own copy: each mistake fails the
# build with its cause.
"$source_dir/test/support/export_mistakes_test.sh" "$work/mistakes" "$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null

# A newer major version must not satisfy find_package.
mkdir -p "$work/major"
cat > "$work/major/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(Major LANGUAGES CXX)
find_package(CorvantaUdf 2 CONFIG QUIET)
if(CorvantaUdf_FOUND)
  message(FATAL_ERROR "version 2 accepted")
endif()
CMAKE
cmake -S "$work/major" -B "$work/major/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
flags=$(pkg-config --cflags corvanta-udf)
[[ $flags != *-std=* ]] || { echo "corvanta-udf.pc sets a language standard: $flags"; exit 1; }
# Without CMake, the installed command checks a library's exports.
check_exports=$prefix/bin/corvanta-udf-check-exports
# shellcheck disable=SC2086
"$cxx" -std=c++17 -shared -fPIC -fvisibility=hidden $flags \
  "$source_dir/test/fixtures/export_mistakes/cxx_symbol.cc" -o "$work/libcxx_symbol.so"
if "$check_exports" "$work/libcxx_symbol.so" add_i64 2> "$work/check.err"; then
  echo "$check_exports passed a C++ symbol"; exit 1
fi
grep -qF 'add_i64 is a C++ symbol add_i64(corvanta::base::UDFContext*' "$work/check.err" ||
  { cat "$work/check.err"; exit 1; }
"$check_exports" "$example/libupper_udf.so" upper_ascii
# A C++20 build stays C++20, and the headers compile without exceptions.
cat > "$work/cxx20.cc" <<'CXX'
#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "base/type.h"
#include "udf/corvanta_udf.h"
static_assert(__cplusplus >= 202002L, "the build was downgraded below C++20");
int main() {
  const corvanta::base::StringRef a, b;
  return corvanta::base::CORVANTA_UDF_LIBRARY_VERSION - 1 + static_cast<int>((a + b).size_);
}
CXX
# shellcheck disable=SC2086
"$cxx" -std=c++20 -fno-exceptions $flags -Wall -Wextra -Werror -c "$work/cxx20.cc" -o "$work/cxx20.o"
# Below C++17 the headers say so.
if "$cxx" -std=c++14 $flags -fsyntax-only -x c++ - <<<'#include "udf/corvanta_udf.h"' 2> "$work/cxx14.err"; then
  echo "the headers compiled as C++14"; exit 1
fi
grep -q "need C++17 or later" "$work/cxx14.err" || { cat "$work/cxx14.err"; exit 1; }

# The host runtime from its own .pc: the engine's members link.
cat > "$work/host.cc" <<'CXX'
#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "host/udf_loader.h"
int main() {
  corvanta::base::ByteMemoryPool pool(0);
  const corvanta::base::StringRef s(3, "abc");
  return pool.Alloc(s.size_) == nullptr || s.IsNull() ? 1 : 0;
}
CXX
# shellcheck disable=SC2046
"$cxx" -std=c++17 "$work/host.cc" -o "$work/host" $(pkg-config --cflags --libs corvanta-udf-host)
"$work/host"

[[ $("$prefix/bin/list-at" x,y,z 1 ,) == y ]]
echo "package test passed"
