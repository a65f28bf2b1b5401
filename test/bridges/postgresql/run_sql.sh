#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: run_sql.sh CLUSTER_DIR PORT SQL EXPECTED [NAME=VALUE|NAME=lib:FILE|NAME=socket...]
# Runs SQL through psql (echoing each statement, errors in order) with each
# NAME=VALUE set as a psql variable (:'NAME' in the SQL), and fails with a
# diff unless the output is EXPECTED. lib:FILE stands for the cluster's copy
# of the library FILE, socket for the cluster's socket folder. In the output
# each VALUE reads as <NAME>, so the expected file holds in any build tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1 port=$2 sql=$3 expected=$4
shift 4
vars=()
subst=()
for pair in "$@"; do
  value=${pair#*=}
  case $value in
    lib:*) value=$("$here/pg_cluster.sh" library "$dir" "${value#lib:}") ;;
    socket) value=$("$here/pg_cluster.sh" socket "$dir") ;;
  esac
  pair=${pair%%=*}=$value
  vars+=(-v "$pair")
  subst+=(-e "s|${pair#*=}|<${pair%%=*}>|g")
done
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
"$here/pg_cluster.sh" psql "$dir" "$port" -a -q -v ON_ERROR_STOP=0 "${vars[@]}" \
  -f - < "$sql" 2>&1 | sed "${subst[@]:--e}" > "$actual" || true
if ! diff -u "$expected" "$actual"; then
  cp "$actual" "${TMPDIR:-/tmp}/$(basename "$sql" .sql).actual"
  echo "$sql: the output differs from $expected (saved as ${TMPDIR:-/tmp}/$(basename "$sql" .sql).actual)"
  exit 1
fi
