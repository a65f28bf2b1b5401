#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: bench/compare_tools.sh [MiB]
# Times `list-at --lines` against the tools a shell user would reach for, one
# run each, side by side, on a generated CSV of MiB mebibytes (default 1024):
#   list-at --lines 2 ,  (built-in search, and one list_at call per line)
#   cut -d, -f3   mawk / gawk -F, '{print $3}'   perl -F, -lane 'print $F[2]'
#   the same with '::' on the same data (no cut: one-byte delimiters only)
# Checks that every output is identical, and writes the table to
# bench/results/tools.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mib=${1:-1024}
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target list-at list_at_udf >/dev/null
tool=$root/build/release/bin/list-at
data=$root/build/tools-data
mkdir -p "$data" bench/results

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
: > "$data/rows.csv"
for ((k = 0; k < mib; k++)); do cat "$data/block.csv"; done > "$data/rows.csv"
sed 's/,/::/g' "$data/rows.csv" > "$data/rows2.csv"
bytes=$(stat -c %s "$data/rows.csv")

seconds() {  # seconds OUTFILE COMMAND...
  local out=$1
  shift
  local start end
  start=$(date +%s.%N)
  "$@" > "$out"
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

cat "$data/rows.csv" "$data/rows2.csv" > /dev/null  # into the page cache
declare -A t
t[list]=$(seconds "$data/list.out" "$tool" --lines 2 , "$data/rows.csv")
t[calls]=$(seconds "$data/calls.out" "$tool" --lines 2 , "$data/rows.csv" \
           --library "$root/build/release/bin/libcorvanta_list_at.so")
t[cut]=$(seconds "$data/cut.out" cut -d, -f3 "$data/rows.csv")
t[mawk]=$(seconds "$data/mawk.out" mawk -F, '{print $3}' "$data/rows.csv")
t[gawk]=$(seconds "$data/gawk.out" gawk -F, '{print $3}' "$data/rows.csv")
t[perl]=$(seconds "$data/perl.out" perl -F, -lane 'print $F[2]' "$data/rows.csv")
t[list2]=$(seconds "$data/list2.out" "$tool" --lines 2 :: "$data/rows2.csv")
t[mawk2]=$(seconds "$data/mawk2.out" mawk -F:: '{print $3}' "$data/rows2.csv")
t[gawk2]=$(seconds "$data/gawk2.out" gawk -F:: '{print $3}' "$data/rows2.csv")
t[perl2]=$(seconds "$data/perl2.out" perl -F:: -lane 'print $F[2]' "$data/rows2.csv")
for other in calls cut mawk gawk perl; do cmp "$data/list.out" "$data/$other.out"; done
for other in mawk2 gawk2 perl2; do cmp "$data/list2.out" "$data/$other.out"; done

mbs() { echo "scale=0; $bytes / $1 / 1000000" | bc; }
ratio() { echo "scale=1; $1 / $2" | bc; }
{
  echo "One run each on $(date -u +%Y-%m-%d), ${bytes} bytes of CSV ($(wc -l < "$data/rows.csv") rows) in the page cache, third field, output to a file; outputs identical. MB/s, and each tool's time over list-at's."
  echo
  echo "| delimiter | list-at --lines | list-at --library (a call per line) | cut | mawk | gawk | perl -F |"
  echo "|---|---|---|---|---|---|---|"
  echo "| \`,\` | $(mbs "${t[list]}") | $(mbs "${t[calls]}") ($(ratio "${t[calls]}" "${t[list]}")x) | $(mbs "${t[cut]}") ($(ratio "${t[cut]}" "${t[list]}")x) | $(mbs "${t[mawk]}") ($(ratio "${t[mawk]}" "${t[list]}")x) | $(mbs "${t[gawk]}") ($(ratio "${t[gawk]}" "${t[list]}")x) | $(mbs "${t[perl]}") ($(ratio "${t[perl]}" "${t[list]}")x) |"
  echo "| \`::\` | $(mbs "${t[list2]}") | - | - | $(mbs "${t[mawk2]}") ($(ratio "${t[mawk2]}" "${t[list2]}")x) | $(mbs "${t[gawk2]}") ($(ratio "${t[gawk2]}" "${t[list2]}")x) | $(mbs "${t[perl2]}") ($(ratio "${t[perl2]}" "${t[list2]}")x) |"
} | tee bench/results/tools.md
rm -f "$data"/*.out
