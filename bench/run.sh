#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: bench/run.sh
# Builds the release tree, runs the whole benchmark suite once (3 repetitions,
# randomly interleaved, medians reported), and writes into bench/results/:
#   results.json     Google Benchmark's output
#   ratios.md        the ratio tables against the baselines, from this run
#   throughput.png   throughput against element length, one line per
#                    implementation, the memchr pass as the ceiling
# With CORVANTA_BASELINE_LIBRARY set to an earlier build's
# libcorvanta_list_at.so, its list_at runs beside this one as "baseline".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/bench/results
mkdir -p "$out"
"$root/scripts/deps.sh" bench
cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench --target list_at_bench
taskset -c "${BENCH_CPU:-2}" "$root/build/bench/bin/list_at_bench" \
  --benchmark_min_time=0.2 --benchmark_repetitions=3 \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/results.json" --benchmark_out_format=json
python3 "$root/bench/report.py" "$out/results.json" "$out"
gnuplot -e "datadir='$out'" "$root/bench/plot.gp"
echo "wrote $out/ratios.md and $out/throughput.png"
