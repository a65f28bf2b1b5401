#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: pg_cluster.sh start DIR PG_CONFIG MODULE EXTENSION_SRC LIST_AT_LIB
#                          [--library FILE]... [--decoy FILE] PORT...
#        pg_cluster.sh start-prefix DIR PG_CONFIG PREFIX PORT
#        pg_cluster.sh stop DIR
#        pg_cluster.sh psql DIR PORT [psql arguments...]
#        pg_cluster.sh library DIR FILE     (where the servers read FILE)
#        pg_cluster.sh socket DIR           (the servers' socket folder)
#        pg_cluster.sh user                 (the user the servers run as)
#        pg_cluster.sh layout PG_CONFIG     (see below)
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
#
# start-prefix starts one server from PREFIX instead of DIR/install: an
# install of this project (cmake --install --prefix PREFIX) that the server's
# user can read. The server's own files are added beside what the install
# wrote, and the extension's settings keep their defaults.
#
# layout prints the server's bindir, sharedir and pkglibdir (one a line)
# relative to its installation prefix: the --prefix of pg_config --configure
# when all three are below it, otherwise the deepest folder holding all three.
# The server finds its share and lib folders from where its binary is, by the
# part of the configured paths they share, so the three at these places
# under any root make a working installation.
set -euo pipefail

# below PREFIX DIR...: whether each DIR is PREFIX or inside it.
below() {
  local prefix=${1%/} dir
  shift
  for dir; do
    [[ $dir == "$prefix" || $dir == "$prefix"/* ]] || return 1
  done
}

layout() {
  local pg_config=$1 prefix dir dirs
  dirs=("$("$pg_config" --bindir)" "$("$pg_config" --sharedir)" "$("$pg_config" --pkglibdir)")
  prefix=$("$pg_config" --configure | sed -n "s/.*'--prefix=\([^']*\)'.*/\1/p")
  [[ -n $prefix ]] ||
    prefix=$("$pg_config" --configure | sed -n 's/\(^\|.* \)--prefix=\([^ ]*\).*/\2/p')
  if [[ $prefix != /* ]] || ! below "$prefix" "${dirs[@]}"; then
    prefix=${dirs[0]}
    until below "$prefix" "${dirs[@]}"; do
      [[ $prefix == /* && $prefix != / ]] ||
        { echo "pg_config's folders are not absolute: ${dirs[*]}" >&2; return 1; }
      prefix=$(dirname "$prefix")
    done
  fi
  for dir in "${dirs[@]}"; do
    if [[ $dir == "${prefix%/}" ]]; then echo .; else echo "${dir#"${prefix%/}"/}"; fi
  done
}

server_user() {
  if [[ $(id -u) -ne 0 ]]; then
    id -un
  elif id postgres >/dev/null 2>&1; then
    echo postgres
  else
    echo nobody
  fi
}

# link_missing FROM TO [SKIP]: links each entry of FROM into TO, except SKIP,
# the names TO already has, and any corvanta_udf file of the system's own.
link_missing() {
  local from=$1 to=$2 skip=${3:-} entry name
  for entry in "$from"/*; do
    name=${entry##*/}
    [[ $name == "$skip" || $name == corvanta_udf* || -e $to/$name || -L $to/$name ]] ||
      ln -s "$entry" "$to/"
  done
}

# mirror_server PG_CONFIG ROOT: the server's installation under ROOT at the
# places layout gives, beside whatever ROOT holds: postgres, initdb and
# pg_ctl copied (the server resolves links to its own binary, and would find
# the system's folders from there), the entries of its share folder,
# share/extension and lib folder linked. Sets ibin.
mirror_server() {
  local pg_config=$1 root=$2 places bin share lib program
  places=$(layout "$pg_config")
  { read -r bin; read -r share; read -r lib; } <<< "$places"
  ibin=$root/$bin
  mkdir -p "$ibin" "$root/$share/extension" "$root/$lib"
  for program in postgres initdb pg_ctl; do
    cp "$("$pg_config" --bindir)/$program" "$ibin/"
  done
  link_missing "$("$pg_config" --sharedir)" "$root/$share" extension
  link_missing "$("$pg_config" --sharedir)/extension" "$root/$share/extension"
  link_missing "$("$pg_config" --pkglibdir)" "$root/$lib"
}

as_server_user() {
  if [[ $(id -u) -eq 0 ]]; then
    runuser -u "$(cat "$home/user")" -- "$@"
  else
    "$@"
  fi
}

# prepare_home: a fresh cluster folder for DIR; sets user and home.
prepare_home() {
  "$0" stop "$dir" 2>/dev/null || true
  mkdir -p "$dir"
  user=$(server_user)
  home=$dir
  if [[ $(id -u) -eq 0 ]] && ! runuser -u "$user" -- test -x "$dir"; then
    home=$(mktemp -d /tmp/corvanta-pg.XXXXXX)
    chmod 755 "$home"
    echo "$home" > "$dir/location"
  fi
  echo "$user" > "$home/user"
}

# start_server PORT [SETTING...]: initdb and start a cluster on PORT from
# $ibin, with each SETTING line added to its postgresql.conf.
start_server() {
  local port=$1 data=$home/data-$1 setting
  shift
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
CONF
  for setting; do echo "$setting" >> "$data/postgresql.conf"; done
  as_server_user "$ibin/pg_ctl" -D "$data" -l "$home/server-$port.log" -w -t 60 start \
    >/dev/null || { cat "$home/server-$port.log"; exit 1; }
}

# open_socket: the socket folder, the server's user's alone.
open_socket() {
  mkdir -p "$home/socket"
  chmod 700 "$home/socket"
  chown "$user" "$home/socket" "$home"
}

command=$1
case $command in
user)
  server_user
  exit 0
  ;;
layout)
  layout "$2"
  exit 0
  ;;
esac

dir=$2
# The cluster's real folder.
if [[ -f $dir/location ]]; then
  home=$(cat "$dir/location")
else
  home=$dir
fi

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
  prepare_home
  mkdir -p "$home/libraries"
  for library in "${libraries[@]}"; do cp "$library" "$home/libraries/"; done
  list_at=$home/libraries/$(basename "$list_at")

  install=$home/install
  places=$(layout "$pg_config")
  { read -r _; read -r share; read -r lib; } <<< "$places"
  mkdir -p "$install/$share/extension" "$install/$lib"
  cp "$module" "$install/$lib/"
  cp "$extension_src"/corvanta_udf.control "$extension_src"/corvanta_udf--*.sql \
    "$install/$share/extension/"
  mirror_server "$pg_config" "$install"
  echo "$ibin" > "$home/bindir"

  open_socket
  for port in "${ports[@]}"; do
    start_server "$port" "corvanta_udf.list_at_library = '$list_at'"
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
start-prefix)
  pg_config=$3 prefix=$4 port=$5
  prepare_home
  mirror_server "$pg_config" "$prefix"
  echo "$ibin" > "$home/bindir"
  open_socket
  start_server "$port"
  echo "server on $port from $prefix in $home"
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
  echo "usage: pg_cluster.sh start|start-prefix|stop|psql|library|socket DIR ... | user | layout PG_CONFIG" >&2
  exit 2
  ;;
esac
