#!/bin/sh
# Times qz end to end on generated inputs of growing size (fixed seeds, scripts/generate_forms.py)
# and prints one row per input: the work (common items x ability points of each scale), the input's
# size, the wall time and the peak resident memory of the run.
#
#   benchmarks/end_to_end.sh [qz-executable [work-dir]]
#   MATCH_ITEMS=100000 benchmarks/end_to_end.sh ...   (fewer items in the largest matching row)
#   RUNS=5 benchmarks/end_to_end.sh ...               (the fastest of 5 runs of each; default 3)
#
# Fits: both sections weighted, so Stocking-Lord and Haebara run on every point; the time should
# grow with items x points x iterations. When qzlink sits beside qz, its JSON gives the two fits'
# iteration counts (the same fits, bit for bit), and the last column is the wall time per
# item·point·iteration, which should stay about constant. Reading: an old-scale section of 250,000
# and of 1,000,000 rows (no weights, so Stocking-Lord samples 200 points and Haebara does not run),
# and 250,000 and 1,000,000 items in both item sections (no ability sections, only the moment
# methods run); the time should grow with the file's size.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
qz=${1:-$here/../build/qz}
qzlink=$(dirname "$qz")/qzlink
work=${2:-$(mktemp -d)}
generate="python3 $here/../scripts/generate_forms.py"
mkdir -p "$work"

# Stocking-Lord plus Haebara iterations of the input $1, or - without qzlink.
iterations() {
  if [ ! -x "$qzlink" ]; then echo -; return; fi
  "$qzlink" --classic-points --format json "$1" | python3 -c '
import json, sys
methods = json.load(sys.stdin)["methods"]
print(sum(methods[m].get("iterations", 0) for m in ("stocking_lord", "haebara")))'
}

row() {  # label, items, points, generator arguments...
  label=$1 items=$2 points=$3
  shift 3
  input=$work/$label.txt
  [ -f "$input" ] || $generate "$@" > "$input"
  mb=$(wc -c < "$input" | awk '{ printf "%.1f", $1 / 1e6 }')
  # The fastest of $RUNS runs (other work on the machine only ever slows one down): %e wall
  # seconds, %M peak resident set in KiB.
  stats=$(for run in $(seq "${RUNS:-3}"); do
    { /usr/bin/time -f '%e %M' "$qz" "$input" > "$work/$label.report"; } 2>&1
  done | sort -n | head -n 1)
  wall=$(echo "$stats" | cut -d' ' -f1)
  iters=-
  per=-
  case $label in
    fit_*)
      iters=$(iterations "$input")
      [ "$iters" = - ] || per=$(awk -v w="$wall" -v n="$items" -v m="$points" -v i="$iters" \
        'BEGIN { printf "%.1f", w * 1e9 / (n * m * i) }') ;;
  esac
  printf '%-20s %8s %8s %6s %7s %8s %6s %10s\n' "$label" "$items" "$points" "$mb" "$wall" \
    "$(( $(echo "$stats" | cut -d' ' -f2) / 1024 ))" "$iters" "$per"
}

printf '%-20s %8s %8s %6s %7s %8s %6s %10s\n' case items points MB wall_s peak_MB iters ns_ip_it
for size in "10 500" "40 500" "40 2000" "160 2000" "40 8000" "160 8000" "640 8000"; do
  set -- $size
  row "fit_$1x$2" "$1" "$2" --seed 7 --items "$1" --new-points "$2" --old-points "$2" \
    --new-weighted --old-weighted
done
for rows in 250000 1000000; do
  row "read_thetas_$rows" 5 "$rows" --seed 8 --items 5 --old-points "$rows"
done
match=${MATCH_ITEMS:-1000000}
for items in 250000 "$match"; do
  row "read_items_$items" "$items" 0 --seed 9 --items "$items" --shuffle
done
echo "inputs and reports in $work"
