#!/usr/bin/env bash
# Usage: scripts/demo.sh
# Builds the library and the list-at tool, then selects element 1 of x,y,z.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release
echo '$ build/release/bin/list-at x,y,z 1 ,'
"$root/build/release/bin/list-at" x,y,z 1 ,
