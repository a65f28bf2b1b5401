#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: CorvantaPostgresqlServer.sh start DIR PG_CONFIG MODULE EXTENSION_DIR
#            [--library FILE]... [--setting NAME=VALUE]...
#            [--extension CONTROL[=lib:FILE]]... PORT...
#        CorvantaPostgresqlServer.sh start-prefix DIR PG_CONFIG PREFIX PORT
#        CorvantaPostgresqlServer.sh stop DIR
#        CorvantaPostgresqlServer.sh psql DIR PORT [psql arguments...]
#        CorvantaPostgresqlServer.sh run-sql DIR PORT SQL EXPECTED ACTUAL [VARIABLE...]
#        CorvantaPostgresqlServer.sh test DIR PG_CONFIG MODULE EXTENSION_DIR PORT
#            SECONDS SQL EXPECTED ACTUAL [--setting NAME=VALUE]...
#            [--extension CONTROL[=lib:FILE]]... [VARIABLE...]
#        CorvantaPostgresqlServer.sh library DIR FILE  (where the servers read FILE)
#        CorvantaPostgresqlServer.sh socket DIR        (the servers' socket folder)
#        CorvantaPostgresqlServer.sh home DIR          (the cluster's real folder)
#        CorvantaPostgresqlServer.sh user              (the user the servers run as)
#        CorvantaPostgresqlServer.sh layout PG_CONFIG  (see below)
#
# Throw-away PostgreSQL servers for tests of the corvanta_udf extension and
# of UDF libraries in it, all under DIR:
# - DIR/install: a private copy of the server's installation (its binaries
#   copied, everything else linked) with the extension added (MODULE, and
#   the control and SQL files of EXTENSION_DIR), so that CREATE EXTENSION
#   finds it without touching the system's folders;
# - DIR/data-PORT: one cluster per PORT, listening only on a Unix socket
#   (no TCP) in a private folder under /tmp (mode 0700, the server's user's
#   alone), trusting local connections there. Not in DIR: a socket's path
#   holds at most 107 bytes, less than a build tree's often takes. DIR/socket
#   records where it is, and `stop` removes it;
# - run as an unprivileged user when started by root, since the server
#   refuses to run as root: postgres, or nobody where there is none;
# - each --library FILE copied into the cluster, so that the servers can read
#   it wherever the build tree is; each --setting goes into postgresql.conf
#   as NAME = 'VALUE', where VALUE lib:FILE is the cluster's copy of FILE
#   (copied as with --library);
# - each --extension CONTROL added beside corvanta_udf: the control file and
#   the SQL scripts of its folder that its name starts (<name>--*.sql); with
#   =lib:FILE, FILE is copied as with --library and the copy's
#   module_pathname names the cluster's copy (a build tree's library).
# When the server's user cannot reach DIR (a build tree under a private home,
# say), the cluster goes to a private folder under /tmp instead and DIR
# records where. `stop` stops every server and removes the cluster, whatever
# state it is in; `start` stops and removes what DIR held before.
#
# start-prefix starts one server from PREFIX instead of DIR/install: an
# install of this project (cmake --install --prefix PREFIX) that the server's
# user can read. The server's own files are added beside what the install
# wrote, and the extension's settings keep their defaults.
#
# run-sql runs SQL through psql as the superuser postgres (no psqlrc, each
# statement echoed, errors in order with the results, going on after an
# error), with each VARIABLE, NAME=VALUE, set as the psql variable NAME
# (:'NAME' in the SQL): lib:FILE stands for the cluster's copy of FILE,
# socket for the socket folder. In the output each VALUE reads as <NAME>, so
# that the expected output holds in any build tree. The output is saved as
# ACTUAL, and unless it is EXPECTED, run-sql shows a diff and fails.
#
# test is one whole test: start on PORT with each lib:FILE of the variables
# copied, CREATE EXTENSION corvanta_udf, run-sql with SECONDS for the SQL, and
# stop, whatever happened.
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

# as_server_user COMMAND...: runs COMMAND as the server's user, from the
# cluster's folder (the server's programs complain of a working folder that
# the user cannot enter).
as_server_user() {
  if [[ $(id -u) -eq 0 ]]; then
    (cd "$home" && runuser -u "$(cat "$home/user")" -- "$@")
  else
    "$@"
  fi
}

# find_home DIR: sets dir and home, the cluster's real folder, and socket,
# its socket folder (empty before open_socket).
find_home() {
  dir=$1
  if [[ -f $dir/location ]]; then
    home=$(cat "$dir/location")
  else
    home=$dir
  fi
  socket=
  if [[ -f $home/socket ]]; then
    socket=$(cat "$home/socket")
  fi
}

# stop_cluster DIR: stops every server of DIR's cluster and removes it.
stop_cluster() {
  local data
  find_home "$1"
  [[ -d $dir ]] || return 0
  if [[ -f $home/bindir ]]; then
    for data in "$home"/data-*; do
      [[ -f $data/postmaster.pid ]] || continue
      as_server_user "$(cat "$home/bindir")/pg_ctl" -D "$data" -m immediate -w stop \
        >/dev/null 2>&1 || true
    done
  fi
  # Only a folder open_socket made: the record is a file anyone with DIR
  # could have written.
  [[ $socket != /tmp/corvanta-socket.* || $socket == */../* ]] || rm -rf "$socket"
  [[ $home == "$dir" ]] || rm -rf "$home"
  rm -rf "$dir"
}

# prepare_home DIR: a fresh cluster folder for DIR; sets dir, user and home.
prepare_home() {
  stop_cluster "$1" 2>/dev/null || true
  dir=$1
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
unix_socket_directories = '$socket'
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

# open_socket: a fresh socket folder, the server's user's alone (mktemp
# makes it 0700), recorded in the cluster's folder; sets socket.
open_socket() {
  socket=$(mktemp -d /tmp/corvanta-socket.XXXXXX)
  echo "$socket" > "$home/socket"
  chown "$user" "$socket" "$home"
}

# copy_library FILE: copies FILE into the cluster; sets copy, where it is.
copy_library() {
  mkdir -p "$home/libraries"
  copy=$home/libraries/$(basename "$1")
  cp "$1" "$copy"
}

# add_extension FOLDER CONTROL[=lib:FILE]: the extension CONTROL names, with
# its scripts, in the server's extension FOLDER (see --extension).
add_extension() {
  local folder=$1 control=${2%%=lib:*} name
  name=$(basename "$control" .control)
  [[ -f $control && $control == *.control ]] || { echo "--extension: no control file $control" >&2; exit 2; }
  cp "$(dirname "$control")/$name"--*.sql "$folder/"
  if [[ $2 == *=lib:* ]]; then
    copy_library "${2#*=lib:}"
    sed "s|^module_pathname = .*|module_pathname = '$copy'|" "$control" > "$folder/$name.control"
  else
    cp "$control" "$folder/"
  fi
}

# start DIR PG_CONFIG MODULE EXTENSION_DIR [--library FILE]...
#       [--setting NAME=VALUE]... [--extension CONTROL[=lib:FILE]]... PORT...
start() {
  local pg_config=$2 module=$3 extension_dir=$4 install places share lib
  local libraries=() setting_args=() settings=() extensions=() library setting name value port
  prepare_home "$1"
  shift 4
  while [[ ${1:-} == --library || ${1:-} == --setting || ${1:-} == --extension ]]; do
    case $1 in
      --library) libraries+=("$2") ;;
      --setting) setting_args+=("$2") ;;
      --extension) extensions+=("$2") ;;
    esac
    shift 2
  done
  [[ $# -gt 0 ]] || { echo "start: no PORT" >&2; exit 2; }
  for library in "${libraries[@]}"; do copy_library "$library"; done
  for setting in "${setting_args[@]}"; do
    name=${setting%%=*} value=${setting#*=}
    if [[ $value == lib:* ]]; then
      copy_library "${value#lib:}"
      value=$copy
    fi
    settings+=("$name = '${value//\'/\'\'}'")
  done

  install=$home/install
  places=$(layout "$pg_config")
  { read -r _; read -r share; read -r lib; } <<< "$places"
  mkdir -p "$install/$share/extension" "$install/$lib"
  cp "$module" "$install/$lib/"
  cp "$extension_dir"/corvanta_udf.control "$extension_dir"/corvanta_udf--*.sql \
    "$install/$share/extension/"
  for setting in "${extensions[@]}"; do add_extension "$install/$share/extension" "$setting"; done
  mirror_server "$pg_config" "$install"
  echo "$ibin" > "$home/bindir"

  open_socket
  for port; do
    start_server "$port" "${settings[@]}"
  done
  echo "servers on $* in $home"
}

# connect PORT: sets connection, psql's options for the server on PORT of
# the cluster find_home found.
connect() {
  connection=(-X -h "$socket" -p "$1" -U postgres -d postgres)
}

# run_sql PORT SQL EXPECTED ACTUAL [VARIABLE...], for the cluster find_home
# found; the SQL is stopped after sql_seconds when that is set.
run_sql() {
  local port=$1 sql=$2 expected=$3 actual=$4 launcher=() vars=() names=() values=()
  local pair name value output status=0 i
  shift 4
  for pair; do
    name=${pair%%=*} value=${pair#*=}
    case $value in
      lib:*) value=$home/libraries/$(basename "${value#lib:}") ;;
      socket) value=$socket ;;
    esac
    vars+=(-v "$name=$value")
    names+=("$name")
    values+=("$value")
  done
  [[ -z ${sql_seconds:-} ]] || launcher=(timeout "$sql_seconds")
  connect "$port"
  mkdir -p "$(dirname "$actual")"
  # In the background, so that bash runs its INT and TERM traps at once
  # instead of after psql; the traps stop psql with the rest.
  "${launcher[@]}" psql "${connection[@]}" -a -q -v ON_ERROR_STOP=0 "${vars[@]}" -f - \
    < "$sql" > "$actual" 2>&1 &
  sql_pid=$!
  wait "$sql_pid" || status=$?
  sql_pid=
  # The x keeps the output's last newlines through $(...).
  output=$(cat "$actual"; echo x)
  output=${output%x}
  for i in "${!values[@]}"; do
    output=${output//"${values[$i]}"/<${names[$i]}>}
  done
  printf '%s' "$output" > "$actual"
  if [[ $status == 124 && -n ${launcher[*]} ]]; then
    echo "$sql: psql did not finish within $sql_seconds s (the output so far is in $actual)"
    return 1
  fi
  if ! diff -u "$expected" "$actual"; then
    echo "$sql: the output differs from $expected (psql exited with $status; the output is in $actual)"
    return 1
  fi
}

command=${1:-}
case $command in
user)
  server_user
  ;;
layout)
  layout "$2"
  ;;
start)
  shift
  start "$@"
  ;;
start-prefix)
  pg_config=$3 prefix=$4 port=$5
  prepare_home "$2"
  mirror_server "$pg_config" "$prefix"
  echo "$ibin" > "$home/bindir"
  open_socket
  start_server "$port"
  echo "server on $port from $prefix in $home"
  ;;
stop)
  stop_cluster "$2"
  ;;
psql)
  find_home "$2"
  connect "$3"
  shift 3
  exec psql "${connection[@]}" "$@"
  ;;
run-sql)
  find_home "$2"
  shift 2
  run_sql "$@"
  ;;
test)
  dir=$2 pg_config=$3 module=$4 extension_dir=$5 port=$6 sql_seconds=$7
  sql=$8 expected=$9 actual=${10}
  shift 10
  start_args=()
  while [[ ${1:-} == --setting || ${1:-} == --extension ]]; do
    start_args+=("$1" "$2")
    shift 2
  done
  for pair; do
    [[ ${pair#*=} != lib:* ]] || start_args+=(--library "${pair#*=lib:}")
  done
  # A signal still stops psql and the server: bash runs the EXIT trap on
  # the way out.
  sql_pid=
  trap '[[ -z $sql_pid ]] || kill "$sql_pid" 2>/dev/null; stop_cluster "$dir"' EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  # The session sees nothing of the caller's environment, so that an
  # expected file written on one machine holds on another.
  unset PGOPTIONS PGDATESTYLE PGTZ PGCLIENTENCODING PGDATABASE PGUSER PGSERVICE \
        PGSERVICEFILE PGSYSCONFDIR PGAPPNAME
  export TZ=UTC
  start "$dir" "$pg_config" "$module" "$extension_dir" "${start_args[@]}" "$port"
  connect "$port"
  created=$(psql "${connection[@]}" -q -v ON_ERROR_STOP=1 -c "CREATE EXTENSION corvanta_udf" 2>&1) ||
    { echo "$created"; echo "CREATE EXTENSION corvanta_udf failed"; exit 1; }
  run_sql "$port" "$sql" "$expected" "$actual" "$@"
  ;;
library)
  find_home "$2"
  echo "$home/libraries/$(basename "$3")"
  ;;
socket)
  find_home "$2"
  echo "$socket"
  ;;
home)
  find_home "$2"
  echo "$home"
  ;;
*)
  echo "usage: $(basename "$0") start|start-prefix|stop|psql|run-sql|test|library|socket|home DIR ... | user | layout PG_CONFIG" >&2
  exit 2
  ;;
esac
