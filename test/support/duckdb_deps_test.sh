#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: duckdb_deps_test.sh WORK_DIR DUCKDB_ROOT
# scripts/duckdb_deps.sh takes nothing from a tarball whose digest is not the
# pinned one: an npm on PATH hands it tarballs repacked from DUCKDB_ROOT (a
# folder the script filled), the genuine headers and library of the pinned
# release that would pass every later check, and the script must fail
# naming the digest and leave the target folder unwritten.
set -euo pipefail
work=$1
duckdb_root=$(cd "$2" && pwd)
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/duckdb_deps.sh
rm -rf "$work"
mkdir -p "$work/bin"
read -r version source_id _ <"$duckdb_root/VERSION"

cat >"$work/bin/npm" <<SH
#!/usr/bin/env bash
# npm pack PACKAGE...: each package's tarball, repacked from $duckdb_root.
set -euo pipefail
stage=\$(mktemp -d)
for package in "\$@"; do
  case \$package in
    pack | --silent) ;;
    duckdb@*)
      rm -rf "\$stage/package"
      include=\$stage/package/src/duckdb/src/include
      pragma=\$stage/package/src/duckdb/src/function/table/version
      mkdir -p "\$include" "\$pragma"
      cp "$duckdb_root"/include/duckdb.h "$duckdb_root"/include/duckdb_extension.h "\$include/"
      printf '#define DUCKDB_VERSION "%s"\n#define DUCKDB_SOURCE_ID "%s"\n' \
        "$version" "$source_id" >"\$pragma/pragma_version.cpp"
      tar -czf "duckdb-\${package#duckdb@}.tgz" -C "\$stage" package ;;
    @duckdb/node-bindings-linux-*)
      rm -rf "\$stage/package"
      mkdir -p "\$stage/package"
      cp "$duckdb_root/lib/libduckdb.so" "\$stage/package/"
      name=\${package#@duckdb/}
      tar -czf "duckdb-\${name%@*}-\${name##*@}.tgz" -C "\$stage" package ;;
    *) echo "fake npm: unexpected argument \$package" >&2; exit 2 ;;
  esac
done
rm -rf "\$stage"
SH
chmod +x "$work/bin/npm"

status=0
PATH=$work/bin:$PATH "$script" "$work/duckdb" x64 >"$work/out.log" 2>&1 || status=$?
failed=0
if [[ $status -eq 0 ]]; then
  echo "FAIL: repacked tarballs accepted"
  failed=1
elif ! grep -q "not the pinned" "$work/out.log"; then
  echo "FAIL: the failure does not name the digest"
  failed=1
fi
if [[ -e $work/duckdb ]]; then
  echo "FAIL: $work/duckdb written"
  failed=1
fi
[[ $failed -eq 0 ]] || cat "$work/out.log"
exit $failed
