#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: scripts/deps.sh [bench]
# Checks the Debian packages the build and the tests need (with `bench`, also
# what bench/run.sh needs to plot), the aarch64 cross build's among them: the
# cross compiler, qemu-user and the arm64 (multiarch) packages the preset
# aarch64 links and its tests run with. As root it adds the arm64
# architecture to dpkg and installs the missing packages; otherwise it prints
# the commands to run and fails.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev binutils
          libgtest-dev libgmock-dev libbenchmark-dev valgrind pkgconf
          clang-format clang-tidy abigail-tools sqlite3 libsqlite3-dev
          python3 postgresql postgresql-contrib postgresql-server-dev-15 bc
          dpkg-dev lintian)
# The aarch64 build: its compilers and emulator, the arm64 libraries it links
# and its programs run with under the emulator (the multiarch C++ runtime, not
# the cross compiler's copy), and those the arm64 sqlite3 shell (which is not
# co-installable with the amd64 one, scripts/aarch64_deps.sh unpacks it)
# runs with.
packages+=(g++-aarch64-linux-gnu qemu-user libstdc++6:arm64 libsqlite3-dev:arm64
           libgtest-dev:arm64 libgmock-dev:arm64 libreadline8:arm64
           zlib1g:arm64)
if [[ ${1:-} == bench ]]; then
  packages+=(gnuplot-nox python3 bc gawk)
fi
# npm fetches the pinned DuckDB (scripts/duckdb_deps.sh). A Node.js that
# brings its own npm (as NodeSource's nodejs does) conflicts with Debian's
# npm package, so the package is wanted only where no npm runs at all.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

add_arm64=false
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  add_arm64=true
fi
# A name without an architecture means the build machine's own (or an
# architecture-independent package): dpkg-query lists every installed
# architecture of a multiarch package under the plain name.
native=$(dpkg --print-architecture)
missing=()
for package in "${packages[@]}"; do
  name=${package%%:*} arch=$native
  [[ $package == *:* ]] && arch=${package#*:}
  if ! dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null |
      grep -Eq "^($arch|all) install ok installed$"; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  if $add_arm64; then
    echo "Adding the dpkg architecture arm64"
    dpkg --add-architecture arm64
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Install them with:" >&2
  if $add_arm64; then
    echo "  sudo dpkg --add-architecture arm64 && sudo apt-get update" >&2
  fi
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
