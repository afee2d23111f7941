#!/usr/bin/env bash
# Builds the R package from r/qzlink and the project's own engine sources in a staging directory,
# runs R CMD check on the tarball (no error and no warning allowed), then the testthat tests with
# the package R CMD check installed. The tests compare with the qzlink command at $QZLINK_EXECUTABLE.
# Usage: scripts/r-test.sh STAGE_DIR QZLINK_EXECUTABLE
set -euo pipefail
cd "$(dirname "$0")/.."

stage=$1
export QZLINK_EXECUTABLE
QZLINK_EXECUTABLE=$(realpath "$2")
package=qzlink
engine_dirs=(file linking Numeric link)

rm -rf "$stage"
mkdir -p "$stage"
cp -R "r/$package" "$stage/$package"
for dir in "${engine_dirs[@]}"; do
  cp -R "src/$dir" "$stage/$package/src/$dir"
done
# The package ends the fatal numeric path with an R error of its own (src/RFatalEnd.cpp).
rm "$stage/$package/src/Numeric/num_recipes/nrexit.cpp"
mkdir -p "$stage/$package/inst/extdata"
cp examples/*.txt "$stage/$package/inst/extdata/"
Rscript -e "Rcpp::compileAttributes('$stage/$package')"

cd "$stage"
# R CMD check consults no remote package repository: its dependency check reads the index of an
# empty local one instead.
mkdir -p repository/src/contrib
: > repository/src/contrib/PACKAGES
echo "options(repos = c(LOCAL = 'file://$(realpath repository)'))" > Rprofile
export R_PROFILE_USER
R_PROFILE_USER=$(realpath Rprofile)
R CMD build "$package"
tarball=$(ls "$package"_*.tar.gz)
# No network here: skip the check that asks a time server about future file timestamps.
_R_CHECK_FUTURE_FILE_TIMESTAMPS_=false R CMD check --no-manual "$tarball" || true
log="$package.Rcheck/00check.log"
status=$(grep '^Status:' "$log" || echo "Status: check did not finish")
echo "R CMD check: $status"
if ! grep -q '^Status: ' "$log" || grep -Eq 'ERROR|WARNING' <<< "$status"; then
  cat "$package.Rcheck/tests/testthat.Rout.fail" 2> /dev/null || true
  exit 1
fi

# The tests once more, with every expectation listed, against the package the check installed.
cd "$package.Rcheck/tests"
R_LIBS="$(realpath ..)" Rscript -e \
  "testthat::test_dir('testthat', package = '$package', load_package = 'installed', reporter = 'summary', stop_on_failure = TRUE)"
