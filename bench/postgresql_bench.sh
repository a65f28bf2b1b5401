#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: bench/postgresql_bench.sh BUILD_DIR [ROWS]   (default 1000000)
# list_at against PostgreSQL's split_part on a throw-away server started from
# BUILD_DIR's extension (cmake/CorvantaPostgresqlServer.sh):
# - ROWS distinct 39-byte rows (five 7-byte fields, ','), field 2 (split_part
#   field 3, and substr(v, 17, 7): the server's cheapest call giving the same
#   bytes), ns per row after subtracting a query that only reads the
#   column; one process and four parallel workers; the queries interleaved,
#   7 rounds, medians with the smallest and largest;
# - with BEFORE=OTHER_BUILD_DIR, a second server runs that build's extension
#   on the same rows, its list_at timed in the same rounds;
# - one 16 MiB value stored uncompressed, its last element, GB/s (medians of
#   5 runs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: postgresql_bench.sh BUILD_DIR [ROWS]}" && pwd)
rows=${2:-1000000}
cluster=$build/bench-cluster
port=55411
server=$root/cmake/CorvantaPostgresqlServer.sh
before=${BEFORE:+$(cd "$BEFORE" && pwd)}
before_cluster=$build/bench-cluster-before
before_port=55412
trap '"$server" stop "$cluster"; [[ -z $before ]] || "$server" stop "$before_cluster"' EXIT
start() {  # CLUSTER BUILD PORT
  "$server" start "$1" "$(command -v pg_config)" \
    "$2/bridges/postgresql/pgxs/corvanta_udf.so" "$root/bridges/postgresql" \
    --setting "corvanta_udf.list_at_library=lib:$2/bin/libcorvanta_list_at.so" "$3" >/dev/null
}
start "$cluster" "$build" "$port"
[[ -z $before ]] || start "$before_cluster" "$before" "$before_port"
psql_() { "$server" psql "$cluster" "$port" -q -v ON_ERROR_STOP=1 "$@"; }
psql_before() { "$server" psql "$before_cluster" "$before_port" -q -v ON_ERROR_STOP=1 "$@"; }

setup() {
  "$@" <<SQL
CREATE EXTENSION corvanta_udf;
CREATE TABLE t AS
  SELECT substr(md5(i::text), 1, 7) || ',' || substr(md5((i + 1)::text), 1, 7) || ',' ||
         substr(md5((i + 2)::text), 1, 7) || ',' || substr(md5((i + 3)::text), 1, 7) || ',' ||
         substr(md5((i + 4)::text), 1, 7) AS v
  FROM generate_series(1, $rows) AS i;
CREATE TABLE big (v text);
ALTER TABLE big ALTER v SET STORAGE EXTERNAL;
INSERT INTO big SELECT string_agg(substr(md5(i::text), 1, 15), ',') FROM generate_series(1, 1048576) AS i;
ALTER TABLE t SET (parallel_workers = 4);
VACUUM ANALYZE t;
VACUUM ANALYZE big;
SQL
  # A warm-up pass reads every row into the buffer cache.
  "$@" -c "SELECT count(v) FROM t" >/dev/null
}
setup psql_
[[ -z $before ]] || setup psql_before

# Wall times in ms of a query, one per line, from psql's \timing.
time_ms() {
  local settings=$1 query=$2 client=${3:-psql_}
  printf '%s\n\\timing on\n%s\n' "$settings" "$query" | "$client" |
    sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p'
}
# Median of the numbers on standard input, with the smallest and largest:
# "median low high".
summary() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[1], v[NR] }'; }
median_ms() {
  local settings=$1 query=$2
  for _ in 1 2 3 4 5; do time_ms "$settings" "$query"; done | summary | cut -d' ' -f1
}

serial="SET max_parallel_workers_per_gather = 0;"
parallel="SET max_parallel_workers_per_gather = 4; SET parallel_setup_cost = 0; SET parallel_tuple_cost = 0;"
printf '%s rows of 39 bytes; net ns per row, median of 7 interleaved runs (min-max)\n\n' "$rows"
printf '| query | one process | 4 workers |\n|---|---|---|\n'
ns() { echo "scale=1; ($1 - $2) * 1000000 / $rows" | bc; }
for mode in serial parallel; do
  settings=${!mode}
  whats="list split substr"
  [[ -z $before ]] || whats="$whats before"
  : > "$cluster.$mode.read"
  for what in $whats; do : > "$cluster.$mode.$what"; done
  # Interleaved: each round times the column read and each function.
  for _ in 1 2 3 4 5 6 7; do
    time_ms "$settings" "SELECT count(v) FROM t;" >> "$cluster.$mode.read"
    time_ms "$settings" "SELECT count(list_at(v, 2, ',')) FROM t;" >> "$cluster.$mode.list"
    time_ms "$settings" "SELECT count(split_part(v, ',', 3)) FROM t;" >> "$cluster.$mode.split"
    time_ms "$settings" "SELECT count(substr(v, 17, 7)) FROM t;" >> "$cluster.$mode.substr"
    [[ -z $before ]] ||
      time_ms "$settings" "SELECT count(list_at(v, 2, ',')) FROM t;" psql_before >> "$cluster.$mode.before"
  done
  read -r read_ms read_lo read_hi < <(summary < "$cluster.$mode.read")
  for what in $whats; do
    read -r m lo hi < <(summary < "$cluster.$mode.$what")
    eval "${mode}_${what}='$(ns "$m" "$read_ms") ($(ns "$lo" "$read_ms")-$(ns "$hi" "$read_ms"))'"
    eval "${mode}_${what}_median=$(ns "$m" "$read_ms")"
  done
  eval "${mode}_read='$(echo "scale=1; $read_ms * 1000000 / $rows" | bc) total'"
  rm -f "$cluster.$mode".*
done
printf '| count(v) (reads the column) | %s | %s |\n' "$serial_read" "$parallel_read"
printf '| list_at(v, 2, '"','"') | %s | %s |\n' "$serial_list" "$parallel_list"
printf '| split_part(v, '"','"', 3) | %s | %s |\n' "$serial_split" "$parallel_split"
printf '| substr(v, 17, 7) | %s | %s |\n' "$serial_substr" "$parallel_substr"
[[ -z $before ]] ||
  printf '| list_at, BEFORE build | %s | %s |\n' "$serial_before" "$parallel_before"
ratio() { echo "scale=2; $1 / $2" | bc; }
printf '| list_at / split_part | %sx | %sx |\n' \
  "$(ratio "$serial_list_median" "$serial_split_median")" \
  "$(ratio "$parallel_list_median" "$parallel_split_median")"
printf '| list_at / substr | %sx | %sx |\n' \
  "$(ratio "$serial_list_median" "$serial_substr_median")" \
  "$(ratio "$parallel_list_median" "$parallel_substr_median")"
[[ -z $before ]] ||
  printf '| list_at, BEFORE build / substr | %sx | %sx |\n' \
    "$(ratio "$serial_before_median" "$serial_substr_median")" \
    "$(ratio "$parallel_before_median" "$parallel_substr_median")"

bytes=$(psql_ -At -c "SELECT octet_length(v) FROM big")
last=$((1048576 - 1))
list_ms=$(median_ms "" "SELECT length(list_at(v, $last, ',')) FROM big;")
split_ms=$(median_ms "" "SELECT length(split_part(v, ',', $((last + 1)))) FROM big;")
read_ms=$(median_ms "" "SELECT length(v || '') FROM big;")
printf '\none value of %s bytes, last element (time includes reading the value: %s ms for a copy)\n\n' "$bytes" "$read_ms"
printf '| function | ms | GB/s |\n|---|---|---|\n'
printf '| list_at | %s | %s |\n' "$list_ms" "$(echo "scale=2; $bytes / ($list_ms * 1000000)" | bc)"
printf '| split_part | %s | %s |\n' "$split_ms" "$(echo "scale=2; $bytes / ($split_ms * 1000000)" | bc)"
