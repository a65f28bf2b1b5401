#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: deploy_race.sh SQLITE3 EXTENSION GOOD TRUNCATED [SECONDS] [WORKERS]
# Many sqlite3 processes load EXTENSION and corvanta_load a library through a
# path that test/support/flip_library.py keeps re-pointing between GOOD and
# its TRUNCATED copy, for SECONDS (default 4) with WORKERS (default 6) at a
# time. Each load must give list_at's result or the loader's "truncated"
# error; a process that dies of a signal (SIGBUS, from a truncated file
# mapped after a whole one was checked) or prints anything else fails the
# test. Set PRELOAD to libraries the shell must preload (a sanitizer's
# runtime).
set -uo pipefail
sqlite3=$1 extension=$2 good=$3 truncated=$4 seconds=${5:-4} workers=${6:-6}
here=$(cd "$(dirname "$0")" && pwd)
command -v python3 >/dev/null || { echo "skipped: no python3 for the deploy"; exit 77; }
work=$(mktemp -d /tmp/corvanta-sqlite-race.XXXXXX)
flipper=
trap '[[ -z $flipper ]] || kill "$flipper" 2>/dev/null; wait; rm -rf "$work"' EXIT
cp "$good" "$work/good.so"
cp "$truncated" "$work/truncated.so"
ln -s good.so "$work/link.so"
ln "$work/good.so" "$work/renamed.so"
"$here/../../support/flip_library.py" "$work" &
flipper=$!

signature='string(string, int32, string)'
script=".load $extension
SELECT corvanta_load('$work/link.so', 'list_at', '$signature', 'via_link');
SELECT via_link('a,b', 1, ',');
SELECT corvanta_load('$work/renamed.so', 'list_at', '$signature', 'via_rename');
SELECT via_rename('x,y', 1, ',');"

# worker N: runs sqlite3 until the time is up; one line per process in
# $work/worker-N: its exit status, then what it printed, on one line.
worker() {
  local end=$((SECONDS + seconds)) out status
  while ((SECONDS < end)); do
    out=$(LD_PRELOAD=${PRELOAD:-} "$sqlite3" :memory: <<< "$script" 2>&1)
    status=$?
    printf '%s %s\n' "$status" "${out//$'\n'/ | }" >> "$work/worker-$1"
  done
}
for ((i = 0; i < workers; i++)); do worker "$i" & done
wait $(jobs -p | grep -vx "$flipper")
kill "$flipper"
wait "$flipper" 2>/dev/null
flipper=

# Each output part is a registered name, a result, or a clean error (a
# truncated file refused, and then the function it would have made missing,
# with the shell's echo of the statement and its marker).
clean='^(via_link|via_rename|b|y|.*truncated: .*|.*no such function: via_(link|rename)'
clean+='|SELECT via_(link|rename)\(.*\);|\^--- error here)$'
runs=0 signals=0 odd=0 results=0 refusals=0
while read -r status out; do
  runs=$((runs + 1))
  if ((status > 128)); then
    signals=$((signals + 1))
    ((signals > 3)) || echo "died of signal $((status - 128)): $out"
    continue
  fi
  IFS='|' read -ra parts <<< "$out"
  for part in "${parts[@]}"; do
    part=${part#"${part%%[![:space:]]*}"} part=${part%"${part##*[![:space:]]}"}
    if ! [[ $part =~ $clean ]]; then
      odd=$((odd + 1))
      ((odd > 3)) || echo "unexpected output: $part"
    fi
    [[ $part != b && $part != y ]] || results=$((results + 1))
    [[ $part != *"truncated: "* ]] || refusals=$((refusals + 1))
  done
done < <(cat "$work"/worker-*)
echo "$runs sqlite3 processes: $results results, $refusals truncated files refused," \
     "$signals died of a signal, $odd unexpected outputs"
((signals == 0 && odd == 0)) || exit 1
# Both outcomes, or the race did not run.
((results > 0 && refusals > 0)) || { echo "the race did not run both ways"; exit 1; }
