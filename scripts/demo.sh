#!/usr/bin/env bash
# Usage: scripts/demo.sh
# Builds the library and the list-at tool, then selects element 1 of x,y,z.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build "$root/build/release"
echo '$ build/release/bin/list-at x,y,z 1 ,'
"$root/build/release/bin/list-at" x,y,z 1 ,
