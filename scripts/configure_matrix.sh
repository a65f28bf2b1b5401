#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: scripts/configure_matrix.sh
# Configures the project with every combination of the CORVANTA_BUILD_*
# options (in a temporary directory) and fails on the first that does not.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
options=(TESTS TOOLS BENCHMARKS FUZZERS)
for mask in $(seq 0 15); do
  args=()
  label=""
  for bit in 0 1 2 3; do
    value=OFF
    (( mask >> bit & 1 )) && value=ON
    args+=("-DCORVANTA_BUILD_${options[bit]}=$value")
    label+="${options[bit]}=$value "
  done
  if ! cmake -S "$root" -B "$work/$mask" -G Ninja "${args[@]}" >"$work/log" 2>&1; then
    echo "configure failed with $label" >&2
    cat "$work/log" >&2
    exit 1
  fi
done
echo "all 16 option combinations configure"
