#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: bench/kernel_insns.sh [BUILD_DIR [SETS]]
#   (default build/aarch64, SETS "neon portable memchr")
# Instructions per list byte of each kernel set on each shape, counted under
# qemu-user: -singlestep makes every translation block one instruction and
# -d exec,nochain logs each block as it runs, so the log's lines count the
# instructions the program ran. Each shape runs 1 and 1 + R searches of the
# same 32 KiB list (bench/kernel_insns.cc); the difference over R * 64 KiB is
# the search's cost per byte, without the process start or the list's
# construction. `memchr` is the C library's memchr (memmem for multi-byte
# delimiters) walked from occurrence to occurrence.
# A count, not a time: it says nothing of how a core overlaps, stalls or
# predicts. EMULATOR overrides the qemu command for another architecture.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/aarch64}
read -r -a sets <<<"${2:-neon portable memchr}"
read -r -a emulator <<<"${EMULATOR:-qemu-aarch64 -cpu cortex-a72}"
driver=$build/bin/kernel_insns
[[ -x $driver ]] || { echo "kernel_insns.sh: no $driver (build it first)" >&2; exit 1; }
bytes=32768
repeats=2
# The log goes through a pipe: it runs to some 80 bytes an instruction.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/log"

# Instructions the driver runs for `$1` searches of the shape "${@:2}".
# Fails when the run does: its log counts only what ran before it stopped
# (the same for both runs of a set the driver refuses, a cost of 0). An
# emulator that never opens the log leaves the counter blocked in opening
# the FIFO, so it is ended rather than waited for. The caller's assignment
# carries the failure out (errexit does not reach into $(...)).
count() {
  local searches=$1
  shift
  grep -c '^Trace' "$work/log" >"$work/count" &
  local counter=$!
  if ! "${emulator[@]}" -singlestep -d exec,nochain -D "$work/log" \
    "$driver" "$set" "$bytes" "$searches" "$@" >/dev/null; then
    kill "$counter" 2>/dev/null || true
    wait "$counter" 2>/dev/null || true
    echo "kernel_insns.sh: set $set, shape '$*': the run failed" >&2
    return 1
  fi
  wait "$counter"
  cat "$work/count"
}

shapes=(
  "skip , 8"            "one-byte ',' count, 8-byte elements"
  "skip , 1024"         "one-byte ',' count, 1024-byte elements"
  "find ,"              "one-byte find, no ',' in the list"
  "skip :: 8"           "exact short '::', 8-byte elements"
  "skip <||> 8"         "exact short '<||>', 8-byte elements"
  "skip <||> 1024"      "exact short '<||>', 1024-byte elements"
  "skip <############> 8"    "filter, 16-byte delimiter, 8-byte elements"
  "skip <############> 1024" "filter, 16-byte delimiter, 1024-byte elements"
  "pair"                "PairMasks ',' and '\\n'"
)

echo "date: $(date -u +%Y-%m-%dT%H:%MZ)"
echo "commit: $(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD -- src bench || echo ' (modified)')"
echo "emulator: ${emulator[*]} ($("${emulator[0]}" --version | head -1))"
echo "list: $bytes bytes; $repeats searches counted"
echo
printf '| shape |'; printf ' %s |' "${sets[@]}"; echo
printf '|---|'; printf -- '---:|%.0s' "${sets[@]}"; echo
for ((i = 0; i < ${#shapes[@]}; i += 2)); do
  read -r -a shape <<<"${shapes[i]}"
  printf '| %s |' "${shapes[i + 1]}"
  for set in "${sets[@]}"; do
    one=$(count 1 "${shape[@]}")
    more=$(count $((1 + repeats)) "${shape[@]}")
    awk -v a="$one" -v b="$more" -v n=$((repeats * bytes)) \
      'BEGIN { printf " %.3f |", (b - a) / n }'
  done
  echo
done
