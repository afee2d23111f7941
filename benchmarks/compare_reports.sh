#!/bin/sh
# Runs two qz executables on the same generated inputs (every combination of ability sections,
# many seeds and sizes) and fails at the first report, exit status or message that differs by a
# byte. Used to show that a change to the fits leaves every result bit for bit as it was:
#
#   benchmarks/compare_reports.sh reference-qz qz [count]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
reference=$1
candidate=$2
count=${3:-120}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seed=1
while [ "$seed" -le "$count" ]; do
  items=$((1 + seed * 7 % 60))
  points=$((1 + seed * 131 % 900))
  extra=$((seed % 5))
  case $((seed % 4)) in
    0) flags="--old-weighted --new-weighted" ;;
    1) flags="--old-weighted" ;;
    2) flags="--new-weighted" ;;
    *) flags="" ;;
  esac
  input=$work/in$seed.txt
  # shellcheck disable=SC2086 # the flags are separate words
  python3 "$here/../scripts/generate_forms.py" --seed "$seed" --items "$items" --extra "$extra" \
    --new-points "$points" --old-points "$points" --shuffle $flags > "$input"
  for option in "" "-m1"; do
    status=0
    (cd "$work" && "$reference" $option "in$seed.txt" > ref.out 2>&1) || status=$?
    status2=0
    (cd "$work" && "$candidate" $option "in$seed.txt" > new.out 2>&1) || status2=$?
    if [ "$status" != "$status2" ] || ! cmp -s "$work/ref.out" "$work/new.out"; then
      echo "differs: seed $seed, $items items, $points points, flags '$flags' $option" >&2
      diff "$work/ref.out" "$work/new.out" >&2 || true
      exit 1
    fi
  done
  seed=$((seed + 1))
done
echo "$count inputs, with and without -m1: identical reports, messages and statuses"
