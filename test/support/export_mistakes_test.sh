#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: export_mistakes_test.sh WORK_DIR CXX [CMAKE_ARGUMENT...]
# Configures test/fixtures/export_mistakes in WORK_DIR (the arguments say
# which kit: -DCORVANTA_SOURCE_DIR=<source> or -DCMAKE_PREFIX_PATH=<prefix>)
# and builds each of its UDF libraries: the one without mistakes must build;
# each other must fail with the message that names its mistake, leave no
# library behind, and fail again on the next build rather than pass as up to
# date.
set -euo pipefail
work=$1 cxx=$2
shift 2
fixture=$(cd "$(dirname "$0")/../fixtures/export_mistakes" && pwd)
rm -rf "$work"
mkdir -p "$work"
timeout 120 cmake -S "$fixture" -B "$work/build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" "$@" \
  > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }

# target|what its build must print (empty: it must build).
cases=(
  "exported|"
  "cxx_symbol|add_i64 is a C++ symbol add_i64(corvanta::base::UDFContext*, long, long, corvanta::base::StringRef*): declare it extern \"C\""
  "hidden|date_label is defined but hidden: mark it __attribute__((visibility(\"default\")))"
  "misspelt|add_i46 is not defined in the library: no function of that name, C or C++ (check the spelling)"
)
failed=0
for entry in "${cases[@]}"; do
  target=${entry%%|*} expected=${entry#*|}
  library=$work/build/lib$target.so
  log=$work/$target.log
  if timeout 120 cmake --build "$work/build" --target "$target" > "$log" 2>&1; then
    if [[ -n $expected ]]; then
      echo "$target built, though it should fail with: $expected"
      failed=1
    elif [[ ! -f $library ]]; then
      echo "$target built, but $library is missing"
      failed=1
    fi
    continue
  fi
  if [[ -z $expected ]]; then
    echo "$target did not build:"; cat "$log"
    failed=1
  elif ! grep -qF "lib$target.so: $expected" "$log"; then
    echo "$target failed without saying: $expected"; cat "$log"
    failed=1
  elif [[ -e $library ]]; then
    echo "$target failed its check, but left $library behind"
    failed=1
  elif timeout 120 cmake --build "$work/build" --target "$target" > "$log.again" 2>&1; then
    echo "$target failed once, then built as if up to date"
    failed=1
  fi
done
[[ $failed == 0 ]] || exit 1
echo "export mistakes test passed"
