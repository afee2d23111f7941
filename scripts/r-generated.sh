#!/usr/bin/env bash
# The R package's generated files, which the checkout carries so that `R CMD INSTALL r/qzlink`
# needs no step before it: the Rcpp glue of the exported functions (src/RcppExports.cpp and
# R/RcppExports.R, from Rcpp::compileAttributes) and the shipped examples under inst/extdata
# (copies of examples/*.txt, for the help pages' examples and the tests).
#   scripts/r-generated.sh          rewrites them in r/qzlink
#   scripts/r-generated.sh --check  fails, naming the files, when any differs from what it would write
set -euo pipefail
cd "$(dirname "$0")/.."

package=r/qzlink
# Writes the generated files into the package directory $1 (a copy of r/qzlink).
generate() {
  Rscript -e "invisible(Rcpp::compileAttributes('$1'))"
  rm -rf "$1/inst/extdata"
  mkdir -p "$1/inst/extdata"
  cp examples/*.txt "$1/inst/extdata/"
}

if [ "${1:-}" != "--check" ]; then
  generate "$package"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$package" "$work/qzlink"
generate "$work/qzlink"
stale=0
for path in src/RcppExports.cpp R/RcppExports.R inst/extdata; do
  if ! diff -r "$package/$path" "$work/qzlink/$path" > "$work/diff" 2>&1; then
    echo "r-generated: $package/$path is not current:" >&2
    cat "$work/diff" >&2
    stale=1
  fi
done
if [ "$stale" -ne 0 ]; then
  echo "r-generated: run 'make r-generated' and commit the result." >&2
  exit 1
fi
echo "r-generated: RcppExports and inst/extdata are current"
