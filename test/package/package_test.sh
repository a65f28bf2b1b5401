#!/usr/bin/env bash
# Usage: package_test.sh SOURCE_DIR BUILD_DIR CXX CHECKER
# Installs the build into a temporary prefix, builds the example UDF against
# it with find_package and corvanta_add_udf, runs the example's own export
# test, compiles a file with pkg-config --cflags, loads the example's library
# through the engine's loader (CHECKER), and runs the installed list-at,
# which must find its library on its own.
set -euo pipefail
source_dir=$1 build_dir=$2 cxx=$3 checker=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
test -f "$prefix/include/base/string_ref.h"
test -f "$prefix/include/udf/corvanta_udf.h"
test -f "$prefix/lib/corvanta-udf/libcorvanta_list_at.so"
test -f "$prefix/lib/cmake/CorvantaUdf/CorvantaUdfConfigVersion.cmake"
test -f "$prefix/lib/cmake/CorvantaUdf/CorvantaAddUdf.cmake"

cmake -S "$source_dir/examples/upper_udf" -B "$work/example" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/example" >/dev/null
"$checker" "$work/example/libupper_udf.so"
# corvanta_add_udf registered the export check: upper_ascii, and otherwise
# only the interface types' own members (an unoptimised build emits them).
ctest --test-dir "$work/example" --output-on-failure --timeout 60 >/dev/null
exports=$(nm -D -C --defined-only "$work/example/libupper_udf.so" |
          awk '{ $1 = $2 = ""; print substr($0, 3) }' | grep -v '^corvanta::base::' || true)
[[ $exports == upper_ascii ]] || { echo "unexpected exports: $exports"; exit 1; }
# Installed where corvanta_add_udf puts UDF libraries.
cmake --install "$work/example" --prefix "$work/example-prefix" >/dev/null
test -f "$work/example-prefix/lib/corvanta-udf/libupper_udf.so"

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

printf '#include "udf/corvanta_udf.h"\nint main() { return corvanta::base::CORVANTA_UDF_LIBRARY_VERSION - 1; }\n' \
  > "$work/pc.cc"
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags corvanta-udf)
# shellcheck disable=SC2086
"$cxx" $flags -Wall -Wextra -Werror "$work/pc.cc" -o "$work/pc"
"$work/pc"

[[ $("$prefix/bin/list-at" x,y,z 1 ,) == y ]]
echo "package test passed"
