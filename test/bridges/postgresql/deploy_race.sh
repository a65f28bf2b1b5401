#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: deploy_race.sh DIR PG_CONFIG MODULE EXTENSION_SRC GOOD TRUNCATED PORT
#                       [SECONDS] [WORKERS]
# A throw-away server on PORT (cluster in DIR, always stopped) and many new
# sessions, WORKERS (default 6) at a time for SECONDS (default 4), each
# pointing corvanta_udf.list_at_library at a path that
# test/support/flip_library.py keeps re-pointing between GOOD and its
# TRUNCATED copy, then calling list_at. Each session must give list_at's
# result or the loader's "truncated" error. A backend that dies of a signal
# (SIGBUS, from a truncated file mapped after a whole one was checked) makes
# the postmaster restart every session: the test fails when the server log
# says "terminated by signal" or a session prints anything else.
set -uo pipefail
dir=$1 pg_config=$2 module=$3 extension_src=$4 good=$5 truncated=$6 port=$7
seconds=${8:-4} workers=${9:-6}
here=$(cd "$(dirname "$0")" && pwd)
command -v python3 >/dev/null || { echo "skipped: no python3 for the deploy"; exit 77; }
server=$here/../../../cmake/CorvantaPostgresqlServer.sh
flipper=
trap '[[ -z $flipper ]] || kill "$flipper" 2>/dev/null; wait; "$server" stop "$dir"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
unset PGOPTIONS PGDATABASE PGUSER PGSERVICE PGSERVICEFILE PGSYSCONFDIR
"$server" start "$dir" "$pg_config" "$module" "$extension_src" \
  --library "$good" "$port" >/dev/null || exit 1
"$server" psql "$dir" "$port" -q -v ON_ERROR_STOP=1 -c "CREATE EXTENSION corvanta_udf" ||
  exit 1
home=$("$server" home "$dir")
libraries=$home/libraries
cp "$good" "$libraries/good.so"
cp "$truncated" "$libraries/truncated.so"
ln -s good.so "$libraries/link.so"
ln "$libraries/good.so" "$libraries/renamed.so"
postmaster=$(head -n 1 "$home/data-$port/postmaster.pid")
"$here/../../support/flip_library.py" "$libraries" &
flipper=$!

# worker N: new sessions until the time is up, through the link and the
# renamed file in turn; one line per session in $home/worker-N: what it
# printed, on one line.
worker() {
  local end=$((SECONDS + seconds)) out name=link.so
  while ((SECONDS < end)); do
    out=$("$server" psql "$dir" "$port" -qAt \
            -c "SET corvanta_udf.list_at_library = '$libraries/$name'" \
            -c "SELECT list_at('a,b', 1, ',')" 2>&1)
    printf '%s\n' "${out//$'\n'/ | }" >> "$home/worker-$1"
    [[ $name == link.so ]] && name=renamed.so || name=link.so
  done
}
for ((i = 0; i < workers; i++)); do worker "$i" & done
wait $(jobs -p | grep -vx "$flipper")
kill "$flipper"
wait "$flipper" 2>/dev/null
flipper=

sessions=0 odd=0 results=0 refusals=0
while read -r out; do
  sessions=$((sessions + 1))
  if [[ $out == b ]]; then
    results=$((results + 1))
  elif [[ $out =~ ^ERROR:\ +list_at:\ cannot\ load\ [^\ ]+:\ [^\ ]+:\ truncated:\  ]]; then
    refusals=$((refusals + 1))
  else
    odd=$((odd + 1))
    ((odd > 3)) || echo "unexpected output: $out"
  fi
done < <(cat "$home"/worker-*)
log=$home/server-$port.log
signals=$(grep -c "terminated by signal" "$log")
grep -m 3 "terminated by signal" "$log"
now=$(head -n 1 "$home/data-$port/postmaster.pid" 2>/dev/null)
echo "$sessions sessions: $results results, $refusals truncated files refused," \
     "$odd unexpected outputs; $signals backends terminated by a signal"
[[ $now == "$postmaster" ]] || { echo "the postmaster is gone ($postmaster, now ${now:-none})"; exit 1; }
if grep -q "all server processes terminated; reinitializing" "$log"; then
  echo "the postmaster restarted its sessions"
  exit 1
fi
((signals == 0 && odd == 0)) || exit 1
# Both outcomes, or the race did not run.
((results > 0 && refusals > 0)) || { echo "the race did not run both ways"; exit 1; }
