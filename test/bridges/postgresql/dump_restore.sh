#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: dump_restore.sh SERVER CLUSTER PORT PG_BINDIR WORK UPPER_LIB
# A database whose CHECK constraints, generated columns and expression
# indexes call functions made by corvanta_udf.create_function (and list_at),
# in schemas that sort before and after corvanta_udf, survives pg_dump -Fc
# and pg_restore: plain into a new database, with -j 8 into another, and
# with --clean into the original. Each restore must report no error and give
# back every row (count and a checksum of every value), the index, and
# working functions. SERVER is cmake/CorvantaPostgresqlServer.sh, CLUSTER and
# PORT a running server of it with the extension installed, PG_BINDIR where
# pg_dump and pg_restore are, WORK a folder for the dump, UPPER_LIB the
# example UDF library (the cluster's copy is used).
set -euo pipefail
server=$1 cluster=$2 port=$3 bindir=$4 work=$5
upper=$("$server" library "$cluster" "$6")
socket=$("$server" socket "$cluster")
connection=(-h "$socket" -p "$port" -U postgres)
databases=(restore_source restore_plain restore_parallel)
tables=6 rows=1000

sql() {
  local db=$1
  shift
  "$server" psql "$cluster" "$port" -d "$db" -qAt -v ON_ERROR_STOP=1 "$@"
}

drop_databases() {
  local db
  for db in "${databases[@]}"; do
    sql postgres -c "SET client_min_messages = warning" \
      -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" >/dev/null
  done
}
trap 'drop_databases || true' EXIT
drop_databases
mkdir -p "$work"

# The source: tables in aaa (whose COPY pg_restore runs before anything in
# corvanta_udf) and in zzz (after it), each calling the functions of both.
# More tables than pg_restore -j 8 has workers, so that every worker gets a
# table before the small data of the extension's schema could be loaded.
sql postgres -c "CREATE DATABASE restore_source"
sql restore_source -v upper="$upper" -v rows="$rows" -v tables="$tables" >/dev/null <<'SQL'
CREATE EXTENSION corvanta_udf;
CREATE SCHEMA aaa;
CREATE SCHEMA zzz;
SELECT corvanta_udf.create_function('aaa.shout', :'upper', 'upper_ascii', 'string(string)');
SELECT corvanta_udf.create_function('zzz.shout', :'upper', 'upper_ascii', 'string(string)');
SELECT format($$
  CREATE TABLE %1$I.items_%3$s (
    id integer PRIMARY KEY,
    list text NOT NULL CHECK (%1$I.shout(list) = pg_catalog.upper(list)),
    first_loud text GENERATED ALWAYS AS (%2$I.shout(list_at(list, 0, ','))) STORED,
    raw_loud bytea GENERATED ALWAYS AS (%1$I.shout(decode(list, 'escape'))) STORED);
  CREATE INDEX ON %1$I.items_%3$s (%2$I.shout(list_at(list, 1, ',')));
  INSERT INTO %1$I.items_%3$s (id, list)
    SELECT g, format('%1$s%%s,b%%s,c%%s', g, g * %3$s, g %% 13)
      FROM generate_series(1, %4$s) AS g;$$,
  s, CASE s WHEN 'aaa' THEN 'zzz' ELSE 'aaa' END, i, :rows)
  FROM unnest(ARRAY['aaa', 'zzz']) AS s, generate_series(1, :tables) AS i
\gexec
SQL

# What must come back: per table the rows and a checksum of every value,
# the indexes and what they find, the made functions, and a new row through
# a CHECK and the generated columns (rolled back).
summary() {
  sql "$1" <<'SQL'
SELECT format($$SELECT %1$L, count(*), md5(string_agg(format('%%s|%%s|%%s|%%s', id, list,
                first_loud, encode(raw_loud, 'hex')), ';' ORDER BY id)) FROM %1$s$$,
              oid::regclass)
  FROM pg_class WHERE relkind = 'r' AND relnamespace IN ('aaa'::regnamespace, 'zzz'::regnamespace)
 ORDER BY oid::regclass::text
\gexec
SELECT string_agg(indexrelid::regclass::text, ',' ORDER BY indexrelid::regclass::text)
  FROM pg_index JOIN pg_class AS c ON c.oid = indrelid
 WHERE c.relnamespace IN ('aaa'::regnamespace, 'zzz'::regnamespace);
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM aaa.items_1 WHERE zzz.shout(list_at(list, 1, ',')) = 'B70';
SELECT id FROM aaa.items_1 WHERE zzz.shout(list_at(list, 1, ',')) = 'B70';
SELECT id FROM zzz.items_2 WHERE aaa.shout(list_at(list, 1, ',')) = 'B140';
RESET enable_seqscan;
SELECT string_agg(fn::text || '=' || symbol, ',' ORDER BY fn::text) FROM corvanta_udf.functions;
SELECT aaa.shout('made'), zzz.shout('\x6d616465'::bytea);
BEGIN;
INSERT INTO aaa.items_1 (id, list) VALUES (0, 'p,q') RETURNING first_loud, raw_loud;
INSERT INTO zzz.items_1 (id, list) VALUES (0, 'r,s') RETURNING first_loud, raw_loud;
ROLLBACK;
SQL
}

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

expected=$(summary restore_source)
echo "the source database:"
echo "$expected"
"$bindir/pg_dump" "${connection[@]}" -Fc -d restore_source -f "$work/source.dump"

# restore LABEL DB [pg_restore options]: restores the dump into DB and
# compares DB with the source.
restore() {
  local label=$1 db=$2 status=0 actual
  shift 2
  "$bindir/pg_restore" "${connection[@]}" -d "$db" "$@" "$work/source.dump" \
    >"$work/$label.log" 2>&1 || status=$?
  if [[ $status -ne 0 ]] || grep -q ERROR "$work/$label.log"; then
    fail "pg_restore $* (exit status $status) reported errors:"
    grep -E 'ERROR|errors ignored' "$work/$label.log" | sort | uniq -c | head -20
  fi
  actual=$(summary "$db" 2>&1) || true
  if [[ $actual != "$expected" ]]; then
    fail "$label: the restored database differs from the source:"
    diff <(echo "$expected") <(echo "$actual") || true
  else
    echo "$label: every row, the indexes and the functions came back"
  fi
}

sql postgres -c "CREATE DATABASE restore_plain"
restore plain restore_plain
sql postgres -c "CREATE DATABASE restore_parallel"
restore parallel restore_parallel -j 8
restore clean restore_source --clean

[[ $failures -eq 0 ]] || { echo "$failures check(s) failed"; exit 1; }
echo "all restores complete"
