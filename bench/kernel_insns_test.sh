#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: kernel_insns_test.sh BUILD_DIR [EMULATOR]
# kernel_insns.sh stops with an error when a counted run fails, rather than
# print a cost from the log of a run that stopped early (0.000 for a set the
# driver refuses) or wait forever on the log of an emulator that never
# started. EMULATOR is the one that runs BUILD_DIR's programs (qemu-user);
# without it, only the emulator that never starts is tried.
set -uo pipefail
script=$(cd "$(dirname "$0")" && pwd)/kernel_insns.sh
build=$1
emulator=${2:-}

# emulator|set|why the run fails
cases=("false|portable|the emulator exits without opening its log")
if [[ -n $emulator ]]; then
  cases+=("$emulator|no-such-set|the driver refuses the set")
fi
failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r emu set why <<<"$entry"
  out=$(EMULATOR=$emu timeout 60 "$script" "$build" "$set" 2>&1)
  rc=$?
  if [[ $rc -eq 124 ]]; then
    echo "FAIL ($why): still running after 60 s"
    failed=1
  elif [[ $rc -eq 0 ]]; then
    echo "FAIL ($why): exit status 0"
    failed=1
  elif ! grep -q "the run failed" <<<"$out"; then
    echo "FAIL ($why): no message naming the failed run"
    failed=1
  fi
  if grep -Eq '\| -?[0-9]+\.[0-9]{3} \|' <<<"$out"; then
    echo "FAIL ($why): a cost printed"
    failed=1
  fi
  [[ $failed -eq 0 ]] || printf '%s\n' "$out"
done
exit $failed
