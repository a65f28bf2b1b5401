#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: scripts/demo.sh
# Builds the library, the list-at tool and the SQLite extension, then selects
# element 1 of x,y,z with the tool and in the sqlite3 shell.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release
echo '$ build/release/bin/list-at x,y,z 1 ,'
"$root/build/release/bin/list-at" x,y,z 1 ,
echo "\$ sqlite3 -cmd '.load build/release/bin/libcorvanta_sqlite' :memory: \"SELECT list_at('x,y,z', 1, ',')\""
sqlite3 -cmd ".load $root/build/release/bin/libcorvanta_sqlite" :memory: "SELECT list_at('x,y,z', 1, ',')"
