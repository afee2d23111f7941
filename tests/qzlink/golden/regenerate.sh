#!/bin/sh
# Rewrites the golden outputs of every case in cases.txt from a build of qzlink: NAME.stdout (the
# standard output's bytes), NAME.status (the exit status) and, for a case that names @ITEMS@,
# NAME.items (the file --items-out wrote; none when the run wrote none). Use it only on purpose,
# after a change that is meant to change the outputs, then read the diff and run verify.R.
# Usage: tests/qzlink/golden/regenerate.sh [QZLINK_EXECUTABLE]   (default: build/qzlink)
set -eu
golden=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$golden/../../.." && pwd)
qzlink=${1:-$root/build/qzlink}
case $qzlink in /*) ;; *) qzlink=$(pwd)/$qzlink ;; esac
[ -x "$qzlink" ] || { echo "regenerate.sh: $qzlink is not an executable" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cd "$root"
grep -v -e '^#' -e '^[[:space:]]*$' "$golden/cases.txt" | while read -r name args; do
  items="$scratch/$name.items"
  # The arguments are split on blanks, as the test splits them; none holds a blank.
  # shellcheck disable=SC2086
  set -- $(printf '%s\n' "$args" | sed "s|@ITEMS@|$items|g")
  status=0
  "$qzlink" "$@" >"$golden/$name.stdout" 2>/dev/null </dev/null || status=$?
  printf '%s\n' "$status" >"$golden/$name.status"
  rm -f "$golden/$name.items" "$golden/$name.drift"
  if [ -f "$items" ]; then
    cp "$items" "$golden/$name.items"
  fi
  # The drift screen's CSV table, written beside the -o file.
  if [ -f "$items.drift.csv" ]; then
    cp "$items.drift.csv" "$golden/$name.drift"
  fi
  echo "$name: status $status"
done
