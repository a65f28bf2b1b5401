#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: start_servers.sh DIR PG_CONFIG MODULE EXTENSION_SRC LIST_AT_LIB
#                         [--library FILE]... [--decoy FILE] PORT...
# The servers of these tests, started by the package's own helper
# (cmake/CorvantaPostgresqlServer.sh start DIR ..., which stop DIR ends),
# with corvanta_udf.list_at_library set to the cluster's copy of LIST_AT_LIB.
# --decoy puts FILE where the module's built-in default list_at library
# points (which must lie inside the cluster), so that a backend that fell
# back to the default shows.
set -euo pipefail
server=$(cd "$(dirname "$0")/../../../cmake" && pwd)/CorvantaPostgresqlServer.sh
dir=$1 pg_config=$2 module=$3 extension_src=$4 list_at=$5
shift 5
libraries=()
decoy=
while [[ ${1:-} == --library || ${1:-} == --decoy ]]; do
  if [[ $1 == --library ]]; then libraries+=(--library "$2"); else decoy=$2; fi
  shift 2
done
ports=("$@")
"$server" start "$dir" "$pg_config" "$module" "$extension_src" "${libraries[@]}" \
  --setting "corvanta_udf.list_at_library=lib:$list_at" "${ports[@]}"
if [[ -n $decoy ]]; then
  home=$("$server" home "$dir")
  default=$("$server" psql "$dir" "${ports[0]}" -qAt -c "LOAD 'corvanta_udf'" \
            -c "SELECT boot_val FROM pg_settings WHERE name = 'corvanta_udf.list_at_library'")
  if [[ $default != "$home"/* ]]; then
    echo "the module's default list_at library '$default' is outside $home: no decoy there" >&2
    exit 1
  fi
  mkdir -p "$(dirname "$default")"
  cp "$decoy" "$default"
fi
