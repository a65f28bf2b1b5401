#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: bench/compare_tools.sh [MiB] [REPETITIONS]
# Times `list-at --lines` against reading the file and against the tools a
# shell user would reach for, on a generated CSV of MiB mebibytes (default
# 1024), third field, REPETITIONS rounds (default 5), every command once a
# round, in turn, so that a busy machine slows them alike:
#   cat FILE > /dev/null   wc -l
#   list-at --lines 2 ,  with --threads 1, 2 and 4, and one list_at call per
#                        line (--library)
#   cut -d, -f3   mawk / gawk -F, '{print $3}'   perl -F, -lane 'print $F[2]'
#   the same with '::' on the same rows (no cut: one-byte delimiters only)
# Output goes to /dev/null; every tool's output is checked to be identical
# once, outside the timed runs. Each time is divided by its own file's size.
# Writes the table to bench/results/tools.md. The data goes to DATA_DIR
# (default build/tools-data) and is deleted at the end.
# Environment: CPUS=4-7 pins every command to those CPUs (taskset), the
# one-thread ones to the first of them; BEFORE=path/to/list-at adds its
# one- and four-thread rows, to compare two builds in one run; PEERS=0
# leaves out cut, awk and perl.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mib=${1:-1024}
reps=${2:-5}
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target list-at list_at_udf >/dev/null
tool=$root/build/release/bin/list-at
library=$root/build/release/bin/libcorvanta_list_at.so
data=${DATA_DIR:-$root/build/tools-data}
mkdir -p "$data" bench/results
trap 'rm -f "$data"/block.csv "$data"/rows.csv "$data"/rows2.csv "$data"/*.out "$data"/times.txt' EXIT

# One MiB of varied rows, repeated: generation stays fast at any size.
python3 - "$data/block.csv" <<'PY'
import random, sys
random.seed(1)
words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
out = []
size = 0
i = 0
while size < (1 << 20):
    row = ",".join([str(i), random.choice(words) + str(random.randrange(1000)),
                    str(random.randrange(10**6)), random.choice(words),
                    "%.3f" % random.random(), random.choice(words) * random.randrange(1, 4)])
    out.append(row)
    size += len(row) + 1
    i += 1
open(sys.argv[1], "w").write("\n".join(out) + "\n")
PY
for ((k = 0; k < mib; k++)); do cat "$data/block.csv"; done > "$data/rows.csv"
sed 's/,/::/g' "$data/rows.csv" > "$data/rows2.csv"
one=$data/rows.csv
two=$data/rows2.csv

cpus=${CPUS:-}
one_cpu=${cpus%%[-,]*}
pin1=() pinn=()
if [[ -n $cpus ]]; then
  pin1=(taskset -c "$one_cpu")
  pinn=(taskset -c "$cpus")
fi

# name|file|command: each command reads its file and writes to stdout.
commands=(
  "cat|$one|cat $one"
  "wc -l|$one|wc -l $one"
  "list-at -j 1|$one|$tool --lines 2 , $one"
  "list-at -j 2|$one|$tool --lines -j 2 2 , $one"
  "list-at -j 4|$one|$tool --lines -j 4 2 , $one"
  "list-at --library|$one|$tool --lines 2 , $one --library $library"
  "cut|$one|cut -d, -f3 $one"
  "mawk|$one|mawk -F, {print\$3} $one"
  "gawk|$one|gawk -F, {print\$3} $one"
  "perl -F|$one|perl -F, -lane print\$F[2] $one"
  "cat ::|$two|cat $two"
  "wc -l ::|$two|wc -l $two"
  "list-at -j 1 ::|$two|$tool --lines 2 :: $two"
  "list-at -j 2 ::|$two|$tool --lines -j 2 2 :: $two"
  "list-at -j 4 ::|$two|$tool --lines -j 4 2 :: $two"
  "mawk ::|$two|mawk -F:: {print\$3} $two"
  "gawk ::|$two|gawk -F:: {print\$3} $two"
  "perl -F ::|$two|perl -F:: -lane print\$F[2] $two"
)
if [[ -n ${BEFORE:-} ]]; then
  commands+=(
    "before -j 1|$one|$BEFORE --lines 2 , $one"
    "before -j 4|$one|$BEFORE --lines -j 4 2 , $one"
    "before -j 1 ::|$two|$BEFORE --lines 2 :: $two"
    "before -j 4 ::|$two|$BEFORE --lines -j 4 2 :: $two"
  )
fi
if [[ ${PEERS:-1} == 0 ]]; then
  kept=()
  for entry in "${commands[@]}"; do
    case $entry in cut* | mawk* | gawk* | perl*) ;; *) kept+=("$entry") ;; esac
  done
  commands=("${kept[@]}")
fi

# The outputs agree (once, untimed).
for entry in "${commands[@]}"; do
  IFS='|' read -r name file command <<<"$entry"
  case $name in cat* | wc*) continue ;; esac
  read -r -a argv <<<"$command"
  "${argv[@]}" > "$data/check.out"
  reference=$data/ref-$(basename "$file").out
  if [[ -f $reference ]]; then
    cmp "$reference" "$data/check.out" || { echo "$name differs" >&2; exit 1; }
  else
    mv "$data/check.out" "$reference"
  fi
done

cat "$one" "$two" > /dev/null  # into the page cache
times=$data/times.txt
: > "$times"
for ((r = 0; r < reps; r++)); do
  for entry in "${commands[@]}"; do
    IFS='|' read -r name file command <<<"$entry"
    read -r -a argv <<<"$command"
    case $name in *"-j 2"* | *"-j 4"*) argv=("${pinn[@]}" "${argv[@]}") ;;
      *) argv=("${pin1[@]}" "${argv[@]}") ;; esac
    start=$(date +%s%N)
    "${argv[@]}" > /dev/null
    end=$(date +%s%N)
    echo "$name|$(stat -c %s "$file")|$((end - start))" >> "$times"
  done
done

{
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- tools || echo ' (tools/ modified)'), $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), $(uptime | sed 's/.*load average: //') load."
  echo "Files in the page cache: ',' $(stat -c %s "$one") bytes, '::' $(stat -c %s "$two") bytes, $(wc -l < "$one") rows each; third field; output to /dev/null (outputs checked identical apart)."
  [[ -z $cpus ]] || echo "Pinned: one-thread commands to CPU $one_cpu, the others to CPUs $cpus (taskset)."
  echo "$reps rounds, each command once a round in turn. MB/s of the command's own file (median round, and the range over the rounds), and the median time over cat's median on the same file."
  echo
  python3 - "$times" <<'PY'
import collections, statistics, sys
runs = collections.OrderedDict()
size = {}
for line in open(sys.argv[1]):
    name, bytes_, ns = line.rstrip("\n").split("|")
    runs.setdefault(name, []).append(int(ns) / 1e9)
    size[name] = int(bytes_)
print("| command | MB/s (median) | MB/s (range) | median seconds | time / cat's |")
print("|---|---|---|---|---|")
for name, seconds in runs.items():
    cat = "cat ::" if name.endswith("::") else "cat"
    med = statistics.median(seconds)
    mbs = lambda s: size[name] / s / 1e6
    print("| `%s` | %.0f | %.0f-%.0f | %.3f | %.2fx |" % (
        name, mbs(med), mbs(max(seconds)), mbs(min(seconds)), med,
        med / statistics.median(runs[cat])))
PY
} | tee bench/results/tools.md
