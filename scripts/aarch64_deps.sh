#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: scripts/aarch64_deps.sh [DIR]   (default: build/_deps)
# Fetches what the preset aarch64 needs beside the multiarch packages of
# scripts/deps.sh, from Debian's archive (apt-get download, unpacked with
# dpkg -x, nothing installed or run as root) into folders of DIR:
#   sqlite3-arm64/      the arm64 sqlite3 shell (package sqlite3:arm64, which
#                       cannot be installed beside the amd64 one), with
#                       bin/sqlite3, a launcher that runs it under qemu, and
#                       the arm64 stdbuf library (coreutils:arm64) for it;
#   postgresql-arm64/   the arm64 server headers and PGXS
#                       (postgresql-server-dev-15:arm64, and
#                       postgresql-client-15:arm64, which holds pg_config and
#                       PGXS), with bin/pg_config, a launcher that runs the
#                       arm64 pg_config under qemu: PostgreSQL's programs find
#                       their folders from their own place, so it answers
#                       with the unpacked tree's;
# and the pinned DuckDB's arm64 library (scripts/duckdb_deps.sh) into
# duckdb-arm64/. Each folder's VERSION names the packages; a folder whose
# VERSION is current is left alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/_deps}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
pg_major=15
qemu=(qemu-aarch64)
command -v "${qemu[0]}" >/dev/null || {
  echo "aarch64_deps.sh: qemu-aarch64 is needed (Debian package qemu-user)" >&2
  exit 1
}

# The candidate versions of packages of arm64, as "name=version ...".
candidates() {
  local package version pinned=()
  for package in "$@"; do
    version=$(apt-cache policy "$package:arm64" | awk '/Candidate:/ {print $2}')
    if [[ -z $version || $version == "(none)" ]]; then
      echo "aarch64_deps.sh: no $package:arm64 in apt's lists (dpkg --add-architecture" \
           "arm64 and apt-get update; scripts/deps.sh does both)" >&2
      return 1
    fi
    pinned+=("$package:arm64=$version")
  done
  echo "${pinned[*]}"
}

# unpack <folder> <package>...: the packages' files under <folder>/root.
unpack() {
  local target=$1
  shift
  local pin
  pin=$(candidates "$@")
  if [[ -f $target/VERSION && $(cat "$target/VERSION") == "$pin" ]]; then
    return 0
  fi
  local work
  work=$(mktemp -d)
  # As root, apt-get downloads as the user _apt, into a folder it may write.
  if [[ $(id -u) -eq 0 ]] && id _apt >/dev/null 2>&1; then
    chown _apt "$work"
  fi
  # shellcheck disable=SC2086 # one word per package
  (cd "$work" && apt-get download -q $pin >/dev/null)
  rm -rf "$target"
  mkdir -p "$target/root" "$target/bin"
  for deb in "$work"/*.deb; do
    dpkg -x "$deb" "$target/root"
  done
  rm -rf "$work"
  echo "$pin" >"$target/VERSION"
}

launcher() {
  local program=$1 target=$2
  cat >"$program" <<SH
#!/bin/sh
# Runs the arm64 $(basename "$target") under qemu-aarch64 (written by
# scripts/aarch64_deps.sh).
exec ${qemu[*]} "$target" "\$@"
SH
  chmod +x "$program"
}

unpack "$dir/sqlite3-arm64" sqlite3 coreutils
# stdbuf (which the SQL tests run the shell with) preloads the build
# machine's library; the arm64 shell gets the arm64 one, with the same
# _STDBUF_* settings, and otherwise no preload of the build machine's.
stdbuf_library=$dir/sqlite3-arm64/root/usr/libexec/coreutils/libstdbuf.so
[[ -f $stdbuf_library ]] || {
  echo "aarch64_deps.sh: coreutils:arm64 has no $stdbuf_library" >&2
  exit 1
}
cat >"$dir/sqlite3-arm64/bin/sqlite3" <<SH
#!/bin/sh
# Runs the arm64 sqlite3 under qemu-aarch64 (written by scripts/aarch64_deps.sh).
if [ -n "\${_STDBUF_I}\${_STDBUF_O}\${_STDBUF_E}" ]; then
  exec ${qemu[*]} -E LD_PRELOAD="$stdbuf_library" "$dir/sqlite3-arm64/root/usr/bin/sqlite3" "\$@"
fi
exec ${qemu[*]} -U LD_PRELOAD "$dir/sqlite3-arm64/root/usr/bin/sqlite3" "\$@"
SH
chmod +x "$dir/sqlite3-arm64/bin/sqlite3"
reported=$(echo "SELECT sqlite_version();" | "$dir/sqlite3-arm64/bin/sqlite3")
echo "sqlite3 $reported (arm64) in $dir/sqlite3-arm64"

unpack "$dir/postgresql-arm64" postgresql-server-dev-$pg_major postgresql-client-$pg_major
launcher "$dir/postgresql-arm64/bin/pg_config" \
         "$dir/postgresql-arm64/root/usr/lib/postgresql/$pg_major/bin/pg_config"
pgxs=$("$dir/postgresql-arm64/bin/pg_config" --pgxs)
if [[ $pgxs != "$dir/postgresql-arm64/root/"* || ! -f $pgxs ]]; then
  echo "aarch64_deps.sh: the arm64 pg_config names PGXS '$pgxs'," \
       "not one in $dir/postgresql-arm64/root" >&2
  exit 1
fi
echo "$("$dir/postgresql-arm64/bin/pg_config" --version) (arm64) in $dir/postgresql-arm64"

"$root/scripts/duckdb_deps.sh" "$dir/duckdb-arm64" arm64
