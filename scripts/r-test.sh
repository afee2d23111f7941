#!/usr/bin/env bash
# Checks the R package. First, that the generated files the checkout carries (RcppExports,
# inst/extdata) are current; then it builds the package's tarball in a staging directory and runs
# R CMD check on it, which compiles it once (on $JOBS parallel jobs), runs the examples of every
# help page and the testthat tests. No error and no warning is allowed, and no test may be
# skipped: the tests compare with the qzlink command at $QZLINK_EXECUTABLE. The staged package is
# a copy with its links followed: src/engine/ holds the engine's folders themselves, as the
# tarball must, having no repository around it.
# Usage: JOBS=N scripts/r-test.sh STAGE_DIR QZLINK_EXECUTABLE
set -euo pipefail
cd "$(dirname "$0")/.."

stage=$1
export MAKEFLAGS="-j${JOBS:-2}"
export QZLINK_EXECUTABLE
QZLINK_EXECUTABLE=$(realpath "$2")
package=qzlink

scripts/r-generated.sh --check

rm -rf "$stage"
mkdir -p "$stage"
cp -RL "r/$package" "$stage/$package"
# What an install in the checkout may have left there (objects, the generated Makevars).
(cd "$stage/$package" && ./cleanup)

cd "$stage"
# R CMD check consults no remote package repository: its dependency check reads the index of an
# empty local one instead.
mkdir -p repository/src/contrib
: > repository/src/contrib/PACKAGES
echo "options(repos = c(LOCAL = 'file://$(realpath repository)'))" > Rprofile
export R_PROFILE_USER
R_PROFILE_USER=$(realpath Rprofile)
# The project's optimisation, without the debug information of R's default flags: a lean compile
# and a library without debug information. The floating-point flags come from the package's own
# configure.
echo "CXX17FLAGS = -O2 -Wall" > Makevars
export R_MAKEVARS_USER
R_MAKEVARS_USER=$(realpath Makevars)
R CMD build --no-build-vignettes "$package"
tarball=$(ls "$package"_*.tar.gz)
# No network here: skip the check that asks a time server about future file timestamps.
_R_CHECK_FUTURE_FILE_TIMESTAMPS_=false R CMD check --no-manual --no-build-vignettes "$tarball" || true
log="$package.Rcheck/00check.log"
status=$(grep '^Status:' "$log" || echo "Status: check did not finish")
echo "R CMD check: $status"
if ! grep -q '^Status: ' "$log" || grep -Eq 'ERROR|WARNING' <<< "$status"; then
  cat "$package.Rcheck/tests/testthat.Rout.fail" 2> /dev/null || true
  exit 1
fi

# The tests' closing count, e.g. [ FAIL 0 | WARN 0 | SKIP 0 | PASS 2303 ].
counts=$(grep -E '^\[ FAIL [0-9]+ \| WARN [0-9]+ \| SKIP [0-9]+ \| PASS [0-9]+ \]' \
  "$package.Rcheck/tests/testthat.Rout" | tail -n 1)
read -r failed skipped passed < <(sed -E 's/.*FAIL ([0-9]+).*SKIP ([0-9]+).*PASS ([0-9]+).*/\1 \2 \3/' <<< "$counts")
echo "testthat: $passed passed, $failed failed, $skipped skipped"
if [ -z "$counts" ] || [ "$failed" -ne 0 ] || [ "$skipped" -ne 0 ]; then
  cat "$package.Rcheck/tests/testthat.Rout"
  exit 1
fi
