#!/usr/bin/env bash
# Usage: bench/compare_tools.sh [MiB]
# Times `list-at --lines` against the tools a shell user would reach for, one
# run each, side by side, on a generated CSV of MiB mebibytes (default 1024):
#   list-at --lines 2 ,      cut -d, -f3      awk -F, '{print $3}'
#   list-at --lines 2 '::'   awk -F'::' '{print $3}'   (the same data, '::')
# Checks that list-at's output equals cut's (and awk's), and writes the table
# to bench/results/tools.md.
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
awk_impl=$(readlink -f "$(command -v awk)")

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
t_list=$(seconds "$data/list.out" "$tool" --lines --input "$data/rows.csv" 2 ,)
t_cut=$(seconds "$data/cut.out" cut -d, -f3 "$data/rows.csv")
t_awk=$(seconds "$data/awk.out" awk -F, '{print $3}' "$data/rows.csv")
t_list2=$(seconds "$data/list2.out" "$tool" --lines --input "$data/rows2.csv" 2 ::)
t_awk2=$(seconds "$data/awk2.out" awk -F:: '{print $3}' "$data/rows2.csv")
cmp "$data/list.out" "$data/cut.out"
cmp "$data/list.out" "$data/awk.out"
cmp "$data/list2.out" "$data/awk2.out"

ratio() { echo "scale=1; $1 / $2" | bc; }
{
  echo "One run each on $(date -u +%Y-%m-%d), ${bytes} bytes of CSV ($(wc -l < "$data/rows.csv") rows), third field, output to a file; awk is ${awk_impl}."
  echo
  echo "| delimiter | list-at --lines | cut | awk | cut / list-at | awk / list-at |"
  echo "|---|---|---|---|---|---|"
  echo "| \`,\` | ${t_list} s | ${t_cut} s | ${t_awk} s | $(ratio "$t_cut" "$t_list")x | $(ratio "$t_awk" "$t_list")x |"
  echo "| \`::\` | ${t_list2} s | - | ${t_awk2} s | - | $(ratio "$t_awk2" "$t_list2")x |"
} | tee bench/results/tools.md
rm -f "$data"/*.out
