#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: pg_cluster.sh start DIR PG_CONFIG MODULE EXTENSION_SRC LIST_AT_LIB
#                          [--library FILE]... [--decoy FILE] PORT...
#        pg_cluster.sh stop DIR
#        pg_cluster.sh psql DIR PORT [psql arguments...]
#        pg_cluster.sh library DIR FILE     (where the servers read FILE)
#
# Throw-away PostgreSQL servers for the tests, all under DIR:
# - DIR/install: a private copy of the server's installation (its binaries
#   copied, everything else linked) with the corvanta_udf extension added, so
#   that CREATE EXTENSION finds it without touching the system's folders;
# - DIR/data-PORT: one cluster per PORT, listening only on a Unix socket in
#   DIR/socket (no TCP), trusting local connections there (the folder is
#   open to the server's user alone);
# - run as an unprivileged user when started by root, since the server
#   refuses to run as root.
# - the UDF libraries (LIST_AT_LIB and each --library) copied into the
#   cluster, so that the servers can read them wherever the build tree is;
#   the servers' setting names LIST_AT_LIB, and --decoy puts FILE where the
#   module's built-in default points (which must lie inside the cluster), so
#   that a backend that fell back to the default shows.
# When the server's user cannot reach DIR (a build tree under a private home,
# say), the cluster goes to a private folder under /tmp instead and DIR
# records where. `stop` stops every server and removes the cluster, whatever
# state it is in.
set -euo pipefail
command=$1 dir=$2
# The cluster's real folder.
if [[ -f $dir/location ]]; then
  home=$(cat "$dir/location")
else
  home=$dir
fi

as_server_user() {
  if [[ $(id -u) -eq 0 ]]; then
    runuser -u "$(cat "$home/user")" -- "$@"
  else
    "$@"
  fi
}

case $command in
start)
  pg_config=$3 module=$4 extension_src=$5 list_at=$6
  shift 6
  libraries=("$list_at")
  decoy=
  while [[ ${1:-} == --library || ${1:-} == --decoy ]]; do
    if [[ $1 == --library ]]; then libraries+=("$2"); else decoy=$2; fi
    shift 2
  done
  ports=("$@")
  "$0" stop "$dir" 2>/dev/null || true
  mkdir -p "$dir"
  user=$(id -un)
  home=$dir
  if [[ $(id -u) -eq 0 ]]; then
    user=postgres
    id "$user" >/dev/null 2>&1 || user=nobody
    if ! runuser -u "$user" -- test -x "$dir"; then
      home=$(mktemp -d /tmp/corvanta-pg.XXXXXX)
      chmod 755 "$home"
      echo "$home" > "$dir/location"
    fi
  fi
  echo "$user" > "$home/user"
  mkdir -p "$home/libraries"
  for library in "${libraries[@]}"; do cp "$library" "$home/libraries/"; done
  list_at=$home/libraries/$(basename "$list_at")

  bindir=$("$pg_config" --bindir)
  sharedir=$("$pg_config" --sharedir)
  pkglibdir=$("$pg_config" --pkglibdir)
  # The server finds its share and lib folders relative to its binary, from
  # the part of the configured paths they share: mirror that part.
  common=$bindir
  while [[ $sharedir/ != "$common"/* || $pkglibdir/ != "$common"/* ]]; do
    common=$(dirname "$common")
  done
  install=$home/install
  ibin=$install/${bindir#"$common"/}
  ishare=$install/${sharedir#"$common"/}
  ilib=$install/${pkglibdir#"$common"/}
  mkdir -p "$ibin" "$ishare/extension" "$ilib"
  for program in postgres initdb pg_ctl; do cp "$bindir/$program" "$ibin/"; done
  for entry in "$sharedir"/*; do
    [[ $(basename "$entry") == extension ]] || ln -s "$entry" "$ishare/"
  done
  ln -s "$sharedir"/extension/* "$ishare/extension/"
  ln -s "$pkglibdir"/* "$ilib/"
  rm -f "$ilib/corvanta_udf.so" "$ishare"/extension/corvanta_udf*
  cp "$module" "$ilib/"
  cp "$extension_src"/corvanta_udf.control "$extension_src"/corvanta_udf--*.sql "$ishare/extension/"
  echo "$ibin" > "$home/bindir"

  mkdir -p "$home/socket"
  chmod 700 "$home/socket"
  chown "$user" "$home/socket" "$home"
  for port in "${ports[@]}"; do
    data=$home/data-$port
    as_server_user "$ibin/initdb" -D "$data" -U postgres --auth=trust --no-sync \
      -E UTF8 --locale=C >"$home/initdb-$port.log" 2>&1 ||
      { cat "$home/initdb-$port.log"; exit 1; }
    cat >> "$data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$home/socket'
port = $port
fsync = off
max_worker_processes = 8
max_parallel_workers = 4
max_parallel_workers_per_gather = 2
corvanta_udf.list_at_library = '$list_at'
CONF
    as_server_user "$ibin/pg_ctl" -D "$data" -l "$home/server-$port.log" -w -t 60 start \
      >/dev/null || { cat "$home/server-$port.log"; exit 1; }
  done
  if [[ -n $decoy ]]; then
    default=$(psql -X -qAt -h "$home/socket" -p "${ports[0]}" -U postgres -d postgres \
              -c "LOAD 'corvanta_udf'" \
              -c "SELECT boot_val FROM pg_settings WHERE name = 'corvanta_udf.list_at_library'")
    if [[ $default != "$home"/* ]]; then
      echo "the module's default list_at library '$default' is outside $home: no decoy there" >&2
      exit 1
    fi
    mkdir -p "$(dirname "$default")"
    cp "$decoy" "$default"
  fi
  echo "servers on ${ports[*]} in $home"
  ;;
stop)
  [[ -d $dir ]] || exit 0
  if [[ -f $home/bindir ]]; then
    for data in "$home"/data-*; do
      [[ -f $data/postmaster.pid ]] || continue
      as_server_user "$(cat "$home/bindir")/pg_ctl" -D "$data" -m immediate -w stop \
        >/dev/null 2>&1 || true
    done
  fi
  [[ $home == "$dir" ]] || rm -rf "$home"
  rm -rf "$dir"
  ;;
psql)
  port=$3
  shift 3
  exec psql -X -h "$home/socket" -p "$port" -U postgres -d postgres "$@"
  ;;
library)
  echo "$home/libraries/$(basename "$3")"
  ;;
socket)
  echo "$home/socket"
  ;;
*)
  echo "usage: pg_cluster.sh start|stop|psql DIR ..." >&2
  exit 2
  ;;
esac
