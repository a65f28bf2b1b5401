#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: [PRELOAD=LIBS] python_check.sh EXTENSION UPPER_UDF_LIBRARY
# Loads the extension through Python's sqlite3 module. Not every Python can
# load extensions (a build without it lacks enable_load_extension), so this
# takes the first python3 that can, Debian's own included; with none it
# exits 77 (skipped) and says why. PRELOAD goes into the Python process alone
# (a sanitizer's runtime for an instrumented extension).
set -euo pipefail
extension=$1 upper=$2
candidates=()
command -v python3 >/dev/null && candidates+=("$(command -v python3)")
candidates+=(/usr/bin/python3)
for python in "${candidates[@]}"; do
  [[ -x $python ]] || continue
  if "$python" -c 'import sqlite3; sqlite3.Connection.enable_load_extension' 2>/dev/null; then
    exec env LD_PRELOAD="${PRELOAD:-}" "$python" - "$extension" "$upper" <<'PY'
import sqlite3
import sys

extension, upper = sys.argv[1], sys.argv[2]
db = sqlite3.connect(":memory:")
db.enable_load_extension(True)
# The entry point follows from the file name: sqlite3_corvantasqlite_init.
db.load_extension(extension)
q = lambda sql, *args: db.execute(sql, args).fetchone()
assert q("SELECT list_at('x,y,z', 1, ',')") == ("y",)
assert q("SELECT list_at('x,y,z', 3, ',')") == (None,), "missing is NULL"
assert q("SELECT list_at('a,,b', 1, ',')") == ("",), "empty is ''"
assert q("SELECT list_at(?, ?, ?)", None, 0, ",") == (None,)
assert q("SELECT list_at(?, ?, ?)", b"a\x00b\x00c", 2, b"\x00") == (b"c",)
assert q("SELECT list_at(?, ?, ?)", "π,é", 1, ",") == ("é",)
assert q("SELECT corvanta_load(?, 'upper_ascii', 'string(string)')", upper) == ("upper_ascii",)
# Again: the same function, not registered anew.
assert q("SELECT corvanta_load(?, 'upper_ascii', 'string(string)')", upper) == ("upper_ascii",)
assert q("SELECT upper_ascii('abc')") == ("ABC",)
try:
    q("SELECT list_at('x', ?, ',')", 2**40)
    raise AssertionError("an out-of-range position was accepted")
except sqlite3.OperationalError as e:
    assert "argument 2 (int32)" in str(e), e
print("python sqlite3: all checks passed with", sys.executable)
PY
  fi
done
echo "skipped: no python3 here can load SQLite extensions (tried ${candidates[*]});" \
     "Debian's python3 package can" >&2
exit 77
