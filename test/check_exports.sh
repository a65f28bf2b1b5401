#!/usr/bin/env bash
# Usage: check_exports.sh LIBRARY
# Passes when LIBRARY's dynamic symbol table exports list_at unmangled and
# otherwise only the pool's member functions (which keep default visibility),
# and when it needs no symbol of the interface from its host.
set -euo pipefail
lib=$1
status=0

list_at_type=$(nm -D --defined-only "$lib" | awk '$3 == "list_at" { print $2 }')
if [[ $list_at_type != T ]]; then
  echo "list_at is not exported as a function (nm type '${list_at_type}')"
  status=1
fi

while read -r _ _ symbol; do
  [[ -z $symbol || $symbol == list_at ]] && continue
  demangled=$(c++filt "$symbol")
  case $demangled in
    corvanta::base::ByteMemoryPool::* | corvanta::base::MemoryChunk::*) ;;
    *) echo "unexpected export: $demangled ($symbol)"; status=1 ;;
  esac
done < <(nm -D --defined-only "$lib")

while read -r _ symbol; do
  demangled=$(c++filt "$symbol")
  if [[ $demangled == *corvanta::* ]]; then
    echo "needs a symbol from its host: $demangled"
    status=1
  fi
done < <(nm -D --undefined-only "$lib")

exit $status
