#!/bin/sh
# Runs two qz executables on the same generated inputs (every combination of ability sections,
# many seeds and sizes) and fails at the first report, exit status or message that differs by a
# byte. Used to show that a change to the fits leaves every result bit for bit as it was:
#
#   benchmarks/compare_reports.sh reference-qz qz [count]
#   LARGE=6 benchmarks/compare_reports.sh ...   (and 6 inputs of 60,000 to 400,000 weighted points
#                                                on each scale, past the fits' budget of kept terms)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
reference=$1
candidate=$2
count=${3:-120}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Both builds on $work/$1 with and without -m1; exits at the first difference, described by $2.
compare() {
  for option in "" "-m1"; do
    status=0
    (cd "$work" && "$reference" $option "$1" > ref.out 2>&1) || status=$?
    status2=0
    (cd "$work" && "$candidate" $option "$1" > new.out 2>&1) || status2=$?
    if [ "$status" != "$status2" ] || ! cmp -s "$work/ref.out" "$work/new.out"; then
      echo "differs: $2 $option" >&2
      diff "$work/ref.out" "$work/new.out" >&2 || true
      exit 1
    fi
  done
}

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
  compare "in$seed.txt" "seed $seed, $items items, $points points, flags '$flags'"
  rm -f "$input"
  seed=$((seed + 1))
done
large=${LARGE:-0}
seed=1
while [ "$seed" -le "$large" ]; do
  items=$((5 + seed * 13 % 56))
  points=$((60000 + seed * 70001 % 340000))
  input=$work/large$seed.txt
  python3 "$here/../scripts/generate_forms.py" --seed "$((1000 + seed))" --items "$items" \
    --new-points "$points" --old-points "$points" --new-weighted --old-weighted > "$input"
  compare "large$seed.txt" "large input $seed, $items items, $points points"
  rm -f "$input"
  seed=$((seed + 1))
done
echo "$count inputs and $large large ones, with and without -m1: identical reports, messages and" \
  "statuses"
