#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: [PRELOAD=LIBS] missing_list_at_check.sh SQLITE3 EXTENSION LIST_AT_FILE
#        [LAUNCHER...]
# A broken install: the extension copied alone into an empty folder, without
# the list_at library it registers on load. Loading it must fail with the
# loader's reason and leave the connection as it was (no corvanta_load, no
# list_at), and the shell must then close the connection and exit as after
# any failed command: SQLite unloads an extension whose init fails, so
# anything it registered would call into unmapped code. LAUNCHER (valgrind)
# runs the shell; PRELOAD goes into the shell alone (a sanitizer's runtime).
set -euo pipefail
sqlite3=$1 extension=$2 list_at=./$3
shift 3
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$extension" "$folder/libcorvanta_sqlite.so"
cd "$folder"
status=0
output=$(env LD_PRELOAD="${PRELOAD:-}" "$@" "$sqlite3" -batch :memory: 2>&1 <<'SQL'
.load ./libcorvanta_sqlite.so
SELECT corvanta_load('./libcorvanta_sqlite.so', 'f', 'string(string)');
SELECT list_at('x,y', 1, ',');
SELECT 'still here';
SQL
) || status=$?
expected="Error: error during initialization: cannot load $list_at: $list_at: cannot open shared object file: No such file or directory
Parse error near line 2: no such function: corvanta_load
  SELECT corvanta_load('./libcorvanta_sqlite.so', 'f', 'string(string)');
         ^--- error here
Parse error near line 3: no such function: list_at
  SELECT list_at('x,y', 1, ',');
         ^--- error here
still here"
if [[ $output != "$expected" || $status -ne 1 ]]; then
  echo "sqlite3 exited with $status (expected 1, the failed commands); output:" >&2
  printf '%s\n' "$output" >&2
  echo "expected:" >&2
  printf '%s\n' "$expected" >&2
  exit 1
fi
echo "a failed load left nothing behind, and sqlite3 exited cleanly"
