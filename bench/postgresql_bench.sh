#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: bench/postgresql_bench.sh BUILD_DIR [ROWS]   (default 1000000)
# list_at against PostgreSQL's split_part on a throw-away server started from
# BUILD_DIR's extension (cmake/CorvantaPostgresqlServer.sh):
# - ROWS distinct 39-byte rows (five 7-byte fields, ','), field 2 (split_part
#   field 3), ns per row after subtracting a query that only reads the
#   column; one process and two parallel workers;
# - one 16 MiB value stored uncompressed, its last element, GB/s.
# Each figure is the median of 5 runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: postgresql_bench.sh BUILD_DIR [ROWS]}" && pwd)
rows=${2:-1000000}
cluster=$build/bench-cluster
port=55411
server=$root/cmake/CorvantaPostgresqlServer.sh
trap '"$server" stop "$cluster"' EXIT
"$server" start "$cluster" "$(command -v pg_config)" \
  "$build/bridges/postgresql/pgxs/corvanta_udf.so" "$root/bridges/postgresql" \
  --setting "corvanta_udf.list_at_library=lib:$build/bin/libcorvanta_list_at.so" "$port" >/dev/null
psql_() { "$server" psql "$cluster" "$port" -q -v ON_ERROR_STOP=1 "$@"; }

psql_ <<SQL
CREATE EXTENSION corvanta_udf;
CREATE TABLE t AS
  SELECT substr(md5(i::text), 1, 7) || ',' || substr(md5((i + 1)::text), 1, 7) || ',' ||
         substr(md5((i + 2)::text), 1, 7) || ',' || substr(md5((i + 3)::text), 1, 7) || ',' ||
         substr(md5((i + 4)::text), 1, 7) AS v
  FROM generate_series(1, $rows) AS i;
CREATE TABLE big (v text);
ALTER TABLE big ALTER v SET STORAGE EXTERNAL;
INSERT INTO big SELECT string_agg(substr(md5(i::text), 1, 15), ',') FROM generate_series(1, 1048576) AS i;
VACUUM ANALYZE t;
VACUUM ANALYZE big;
SQL
# A warm-up pass reads every row into the buffer cache.
psql_ -c "SELECT count(v) FROM t" >/dev/null

# Median wall time in ms of a query, from psql's \timing.
median_ms() {
  local settings=$1 query=$2
  for _ in 1 2 3 4 5; do
    printf '%s\n\\timing on\n%s\n' "$settings" "$query" | psql_ |
      sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p'
  done | sort -n | sed -n 3p
}

serial="SET max_parallel_workers_per_gather = 0;"
parallel="SET max_parallel_workers_per_gather = 2; SET parallel_setup_cost = 0; SET parallel_tuple_cost = 0;"
printf '%s rows of 39 bytes; medians of 5 runs\n\n' "$rows"
printf '| query | one process (ns/row) | 2 workers (ns/row) |\n|---|---|---|\n'
for mode in serial parallel; do
  settings=${!mode}
  read_ms=$(median_ms "$settings" "SELECT count(v) FROM t;")
  list_ms=$(median_ms "$settings" "SELECT count(list_at(v, 2, ',')) FROM t;")
  split_ms=$(median_ms "$settings" "SELECT count(split_part(v, ',', 3)) FROM t;")
  eval "${mode}_read=$read_ms ${mode}_list=$list_ms ${mode}_split=$split_ms"
done
ns() { echo "scale=1; ($1 - $2) * 1000000 / $rows" | bc; }
printf '| count(v) (reads the column) | %s total | %s total |\n' \
  "$(echo "scale=1; $serial_read * 1000000 / $rows" | bc)" "$(echo "scale=1; $parallel_read * 1000000 / $rows" | bc)"
printf '| list_at(v, 2, '"','"') | %s | %s |\n' "$(ns "$serial_list" "$serial_read")" "$(ns "$parallel_list" "$parallel_read")"
printf '| split_part(v, '"','"', 3) | %s | %s |\n' "$(ns "$serial_split" "$serial_read")" "$(ns "$parallel_split" "$parallel_read")"

bytes=$(psql_ -At -c "SELECT octet_length(v) FROM big")
last=$((1048576 - 1))
list_ms=$(median_ms "" "SELECT length(list_at(v, $last, ',')) FROM big;")
split_ms=$(median_ms "" "SELECT length(split_part(v, ',', $((last + 1)))) FROM big;")
read_ms=$(median_ms "" "SELECT length(v || '') FROM big;")
printf '\none value of %s bytes, last element (time includes reading the value: %s ms for a copy)\n\n' "$bytes" "$read_ms"
printf '| function | ms | GB/s |\n|---|---|---|\n'
printf '| list_at | %s | %s |\n' "$list_ms" "$(echo "scale=2; $bytes / ($list_ms * 1000000)" | bc)"
printf '| split_part | %s | %s |\n' "$split_ms" "$(echo "scale=2; $bytes / ($split_ms * 1000000)" | bc)"
