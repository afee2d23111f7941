#!/usr/bin/env bash
# Every CSV file qzlink writes is one rectangular table with one header, as R's read.csv and
# Python's csv module read it: the methods' table, the drift screen's table beside it (named from
# -o), an equating's conversion, the tables of the settings and the warnings beside every CSV -o,
# and the table of what reading each form from a file assumed. Usage: tests/qzlink/csv_files.sh QZLINK_EXECUTABLE
set -euo pipefail
qzlink=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$qzlink" --format csv --jackknife --starts 2 --drift sl --drop-flagged --jobs 2 \
  -o "$dir/link.csv" "$root/docs/drift-example.txt"
"$qzlink" --format csv --equate both --jackknife --old-form "$root/examples/old_form.txt" \
  -o "$dir/equating.csv" "$root/examples/new_form.txt"
printf 'item,a,b,c\nQ1,1.1,-0.8,0.17\nQ2,0.8,0.3,0\nQ3,1.4,1.0,0.12\n' > "$dir/new.csv"
printf 'item,a,b,c\nQ1,1.0,-0.6,0.16\nQ2,0.7,0.5,0\nQ3,1.3,1.3,0.13\n' > "$dir/old.csv"
"$qzlink" --format csv --new "$dir/new.csv" --new-format mirt --old "$dir/old.csv" \
  -o "$dir/tables.csv"
"$qzlink" --format csv -o "$dir/binned.csv" "$root/tests/qzlink/golden/inputs/unweighted.txt" \
  2> /dev/null
files=("$dir/link.csv" "$dir/link.drift.csv" "$dir/link.settings.csv" "$dir/equating.csv"
       "$dir/equating.settings.csv" "$dir/tables.csv" "$dir/tables.forms.csv"
       "$dir/binned.warnings.csv")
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
