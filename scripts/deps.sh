#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: scripts/deps.sh [bench]
# Checks the Debian packages the build and the tests need (with `bench`, also
# what bench/run.sh needs to plot). As root it installs the missing ones;
# otherwise it prints the apt-get line to run and fails.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev binutils
          libgtest-dev libgmock-dev libbenchmark-dev valgrind pkgconf
          clang-format clang-tidy abigail-tools sqlite3 libsqlite3-dev
          python3 postgresql postgresql-contrib postgresql-server-dev-15 bc
          dpkg-dev lintian)
if [[ ${1:-} == bench ]]; then
  packages+=(gnuplot-nox python3 bc gawk)
fi
# npm fetches the pinned DuckDB (scripts/duckdb_deps.sh). A Node.js that
# brings its own npm (as NodeSource's nodejs does) conflicts with Debian's
# npm package, so the package is wanted only where no npm runs at all.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
