#!/usr/bin/env bash
# Every CSV file qzlink writes is one rectangular table with one header, as R's read.csv and
# Python's csv module read it: the methods' table, the drift screen's table beside it (named from
# -o), and an equating's conversion. Usage: tests/qzlink/csv_files.sh QZLINK_EXECUTABLE
set -euo pipefail
qzlink=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$qzlink" --format csv --jackknife --starts 2 --drift sl --drop-flagged --jobs 2 \
  -o "$dir/link.csv" "$root/docs/drift-example.txt"
"$qzlink" --format csv --equate both --jackknife --old-form "$root/examples/old_form.txt" \
  -o "$dir/equating.csv" "$root/examples/new_form.txt"
files=("$dir/link.csv" "$dir/link.drift.csv" "$dir/equating.csv")
for file in "${files[@]}"; do
  [ -s "$file" ] || { echo "csv_files.sh: $file was not written" >&2; exit 1; }
done

python3 - "${files[@]}" <<'PY'
import csv, sys
for path in sys.argv[1:]:
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    header, body = rows[0], rows[1:]
    assert body, f"{path}: no rows after the header"
    assert len(set(header)) == len(header), f"{path}: a column named twice"
    widths = {len(row) for row in body}
    assert widths == {len(header)}, f"{path}: rows of {sorted(widths)} fields, header of {len(header)}"
print("python csv: each file one table")
PY

Rscript - "${files[@]}" <<'R'
for (path in commandArgs(trailingOnly = TRUE)) {
  fields <- count.fields(path, sep = ",", quote = "\"")
  if (length(unique(fields)) != 1L) stop(path, ": lines of ", paste(unique(fields), collapse = ", "), " fields")
  table <- read.csv(path, stringsAsFactors = FALSE)
  if (nrow(table) != length(fields) - 1L) stop(path, ": read.csv read ", nrow(table), " rows")
  if (ncol(table) != fields[1L]) stop(path, ": read.csv read ", ncol(table), " columns")
}
cat("R read.csv: each file one table\n")
R
