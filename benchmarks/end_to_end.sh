#!/bin/sh
# Times qz end to end on generated inputs of growing size (fixed seeds, scripts/generate_forms.py)
# and prints one row per input: the work (common items x ability points of each scale), the input's
# size, the wall time and the peak resident memory of the run.
#
#   benchmarks/end_to_end.sh [qz-executable [work-dir]]
#   MATCH_ITEMS=100000 benchmarks/end_to_end.sh ...   (fewer items in the matching row)
#
# Fits: both sections weighted, so Stocking-Lord and Haebara run on every point; the time should
# grow with items x points. Reading: one 1,000,000-row ability section (no weights, so Stocking-Lord
# samples 200 points and Haebara does not run), and 1,000,000 items in both item sections (no
# ability sections, only the moment methods run); the time should grow with the file's size.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
qz=${1:-$here/../build/qz}
work=${2:-$(mktemp -d)}
generate="python3 $here/../scripts/generate_forms.py"
mkdir -p "$work"

row() {  # label, items, points, generator arguments...
  label=$1 items=$2 points=$3
  shift 3
  input=$work/$label.txt
  [ -f "$input" ] || $generate "$@" > "$input"
  mb=$(wc -c < "$input" | awk '{ printf "%.1f", $1 / 1e6 }')
  # %e wall seconds, %M peak resident set in KiB
  stats=$( { /usr/bin/time -f '%e %M' "$qz" "$input" > "$work/$label.report"; } 2>&1 )
  printf '%-14s %9s %9s %7s %9s %9s\n' "$label" "$items" "$points" "$mb" \
    "$(echo "$stats" | cut -d' ' -f1)" "$(( $(echo "$stats" | cut -d' ' -f2) / 1024 ))"
}

printf '%-14s %9s %9s %7s %9s %9s\n' case items points MB wall_s peak_MB
for size in "10 500" "40 500" "40 2000" "160 2000" "40 8000" "160 8000"; do
  set -- $size
  row "fit_$1x$2" "$1" "$2" --seed 7 --items "$1" --new-points "$2" --old-points "$2" \
    --new-weighted --old-weighted
done
row read_thetas_1m 5 1000000 --seed 8 --items 5 --old-points 1000000
match=${MATCH_ITEMS:-1000000}
row "read_items_$match" "$match" 0 --seed 9 --items "$match" --shuffle
echo "inputs and reports in $work"
