#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: bench/isa_bench.sh [BUILD_DIR [CPU]]   (build/release, CPU 8)
# Measures every operation kBest chooses a set for (dispatch.cc) on each set
# this CPU runs, in one run pinned to one CPU, and prints what dispatch.cc's
# table needs: the CPU, and for each operation each set's time over the
# fastest set's on its worst shape.
#   one_byte     BM_Kernel ',' (1 MiB and 256 MiB), and 64- and 128-byte
#                lists through list_at with the set forced
#   exact_short  BM_Kernel ', ', '::', '###', '<||>'
#   filter       BM_Kernel 16-byte, and list_at 16-, 32-, 64-byte delimiters
#                with the set forced
#   pair_masks   BM_PairMasks
# BM_Kernel forces the set in the call; list_at through CORVANTA_KERNELS_ISA,
# one process per set, the sets' order rotated between rounds. Only the
# x86-64 vector sets: portable is never measured (kMeasured's 0 column).
# Writes the raw JSON to bench/results/isa/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
cpu=${2:-8}
bench=$build/bin/list_at_bench
out=$root/bench/results/isa
mkdir -p "$out"
rm -f "$out"/*.json

{
  echo "date: $(date -u +%Y-%m-%dT%H:%MZ)"
  echo "commit: $(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD -- src || echo ' (modified)')"
  grep -m1 '^vendor_id' /proc/cpuinfo
  grep -m1 '^model name' /proc/cpuinfo
  printf 'family %s, model %s, stepping %s\n' \
    "$(grep -m1 '^cpu family' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')" \
    "$(grep -m1 '^model[[:space:]]*:' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')" \
    "$(grep -m1 '^stepping' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')"
  echo "pinned to CPU $cpu; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$out/run.txt"

taskset -c "$cpu" "$bench" \
  --benchmark_filter='BM_(Kernel|PairMasks)/(sse2|avx2|avx512)(/|$)' \
  --benchmark_min_time=0.2 --benchmark_repetitions=7 \
  --benchmark_enable_random_interleaving=true \
  --benchmark_display_aggregates_only=true \
  --benchmark_out="$out/kernel.json" --benchmark_out_format=json >/dev/null

sets=(sse2 avx2 avx512)
for round in 0 1 2 3 4; do
  for i in 0 1 2; do
    isa=${sets[$(((i + round) % 3))]}
    CORVANTA_KERNELS_ISA=$isa taskset -c "$cpu" "$bench" \
      --benchmark_filter='BM_Select/(short_list_at/7/(64|128)/1|multi_list_at/(8|1024)/1048576/(16|32|64))$' \
      --benchmark_min_time=0.1 \
      --benchmark_out="$out/forced_${isa}_$round.json" \
      --benchmark_out_format=json >/dev/null
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$out/run.txt"
python3 "$root/bench/isa_report.py" "$out"
