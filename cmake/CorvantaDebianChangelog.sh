#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: CorvantaDebianChangelog.sh CHANGELOG.md SOURCE VERSION MAINTAINER OUTPUT
# Writes OUTPUT, gzip -9n compressed: CHANGELOG.md (Keep a Changelog form) as
# a Debian changelog of the source package SOURCE, one entry per version,
# newest first, each bullet a "* Kind: text" line wrapped to 80 columns and
# signed by MAINTAINER on the version's date.
# The first entry must be VERSION, the version being packaged. When VERSION
# is a released version of CHANGELOG.md, the Unreleased section is left out
# (its changes belong to a later version); when it is not, the Unreleased
# section is VERSION's entry, dated SOURCE_DATE_EPOCH (or now). A VERSION
# older than the newest released one, or no entry for it, is an error, so
# that a package never carries a changelog of another version.
set -euo pipefail
[[ $# -eq 5 ]] || { echo "usage: $0 CHANGELOG.md SOURCE VERSION MAINTAINER OUTPUT" >&2; exit 2; }
changelog=$1 source=$2 version=$3 maintainer=$4 output=$5
if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
  unreleased_date=$(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")
else
  unreleased_date=$(LC_ALL=C date -u -R)
fi
plain=$output.plain
trap 'rm -f "$plain" "$output.tmp"' EXIT
LC_ALL=C awk -v source="$source" -v version="$version" -v maintainer="$maintainer" \
    -v unreleased_date="$unreleased_date" '
  function fail(message) { print FILENAME ": " message > "/dev/stderr"; failed = 1; exit 1 }
  # One bullet, wrapped: "  * " on its first line, four spaces on the others.
  function wrap(text,    words, n, i, line, out) {
    gsub(/`/, "", text)
    n = split(text, words, " ")
    line = "  *"
    out = ""
    for (i = 1; i <= n; i++) {
      if (length(line) + 1 + length(words[i]) > 80 && line != "  *" && line != "   ") {
        out = out line "\n"
        line = "   "
      }
      line = line " " words[i]
    }
    return out line "\n"
  }
  function end_item() {
    if (item != "") {
      if (entry < 0) fail("a list item outside a version section")
      if (kind == "") fail("a list item outside a ### section")
      items[entry] = items[entry] wrap(kind ": " item)
    }
    item = ""
  }
  BEGIN { entry = -1; released = 0 }
  /^## \[Unreleased\]/ { end_item(); entry = 0; kind = ""; next }
  /^## \[/ {
    end_item()
    if (!match($0, /^## \[[^]]+\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/))
      fail("a version heading not of the form ## [X.Y.Z] - YYYY-MM-DD: " $0)
    released++
    entry = released
    name = $0
    sub(/^## \[/, "", name)
    sub(/\].*/, "", name)
    names[entry] = name
    day = $0
    sub(/.* - /, "", day)
    command = "LC_ALL=C date -u -R -d " day
    if ((command | getline dates[entry]) <= 0) fail("cannot read the date " day)
    close(command)
    kind = ""
    next
  }
  /^## / { end_item(); entry = -1; next }
  /^### / { end_item(); kind = substr($0, 5); next }
  /^- / { end_item(); item = substr($0, 3); next }
  /^  +[^ ]/ && item != "" { line = $0; sub(/^ +/, "", line); item = item " " line; next }
  { end_item() }
  # Whether dotted version a is older than b, field by field (1.9 < 1.10).
  function older(a, b,    x, y, n, m, i) {
    n = split(a, x, ".")
    m = split(b, y, ".")
    for (i = 1; i <= n || i <= m; i++)
      if (x[i] + 0 != y[i] + 0) return x[i] + 0 < y[i] + 0
    return 0
  }
  function print_entry(name, text, date) {
    printf "%s (%s) unstable; urgency=medium\n\n%s\n -- %s  %s\n", source, name, text, maintainer, date
  }
  END {
    if (failed) exit 1
    end_item()
    if (released > 0 && names[1] == version) {
      first = 1
    } else {
      if (released > 0 && older(version, names[1]))
        fail("version " version " is older than the newest entry, " names[1])
      if (items[0] == "") fail("no entry for version " version ", and nothing under Unreleased")
      print_entry(version, items[0], unreleased_date)
      if (released > 0) printf "\n"
      first = 1
    }
    for (i = first; i <= released; i++) {
      if (items[i] == "") fail("version " names[i] " lists no change")
      print_entry(names[i], items[i], dates[i])
      if (i < released) printf "\n"
    }
  }' "$changelog" > "$plain"
gzip -9 -n -c "$plain" > "$output.tmp"
mv "$output.tmp" "$output"
