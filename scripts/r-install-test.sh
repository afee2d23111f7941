#!/usr/bin/env bash
# Installs the R package straight from a checkout, as R users do, with R's own compile flags, both
# ways: R CMD INSTALL r/qzlink (in place), and remotes::install_local("r/qzlink") (which installs
# from a copy of the package). The checkout is a fresh copy of what git tracks here plus the
# files not yet added that git does not ignore: no build output, no earlier install. The install
# in place must leave every tracked file as it was and create only files git ignores, all of which
# the package's cleanup removes. Each installed package's qz_link() on the bundled example must give
# qzlink's JSON numbers to the last bit, and the examples of its help pages must run.
# Usage: JOBS=N scripts/r-install-test.sh WORK_DIR QZLINK_EXECUTABLE
set -euo pipefail
cd "$(dirname "$0")/.."

work=$1
qzlink=$(realpath "$2")
export MAKEFLAGS="-j${JOBS:-2}"

if ! git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  echo "r-install-test: not in a git checkout; it copies what git tracks" >&2
  exit 1
fi
rm -rf "$work"
mkdir -p "$work/checkout" "$work/library" "$work/library-remotes"
work=$(realpath "$work")
checkout=$work/checkout
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
  if [ -e "$file" ] || [ -L "$file" ]; then
    cp -P --parents "$file" "$checkout/"
  fi
done
# A repository of its own for the copy, to tell afterwards what the install changed or left.
git -C "$checkout" init -q
git -C "$checkout" add -A

echo "r-install-test: R CMD INSTALL r/qzlink in a fresh copy of the checkout"
(cd "$checkout" && R CMD INSTALL --library="$work/library" r/qzlink)

changed=$(git -C "$checkout" diff --name-only)
left=$(git -C "$checkout" ls-files --others --exclude-standard)
if [ -n "$changed" ] || [ -n "$left" ]; then
  echo "r-install-test: the install changed tracked files or left files git does not ignore:" >&2
  printf '%s\n' $changed $left >&2
  exit 1
fi
# What the install left in the package, all of it ignored, goes with its cleanup.
(cd "$checkout/r/qzlink" && ./cleanup)
left=$(git -C "$checkout" ls-files --others --ignored --exclude-standard r/qzlink)
if [ -n "$left" ]; then
  echo "r-install-test: the package's cleanup left these behind:" >&2
  printf '%s\n' $left >&2
  exit 1
fi

echo "r-install-test: remotes::install_local(\"r/qzlink\") in the same copy"
(cd "$checkout" && Rscript -e 'remotes::install_local("r/qzlink", lib = commandArgs(TRUE)[[1]],
  dependencies = FALSE, upgrade = "never", force = TRUE, quiet = TRUE)' "$work/library-remotes")

json=$work/forms_full.json
"$qzlink" --format json examples/forms_full.txt > "$json"
cd "$work"
for library in "$work/library" "$work/library-remotes"; do
  echo "r-install-test: the package installed in $library"
  R_LIBS="$library" Rscript --vanilla - "$json" "$library" <<'RSCRIPT'
args <- commandArgs(trailingOnly = TRUE)
library(qzlink, lib.loc = args[[2]])
stopifnot(startsWith(normalizePath(find.package("qzlink")), normalizePath(args[[2]])))
fit <- qz_link(qz_read(system.file("extdata", "forms_full.txt", package = "qzlink",
                                   mustWork = TRUE)))
print(fit)
json <- jsonlite::fromJSON(args[[1]], simplifyVector = FALSE)
keys <- c(SL = "stocking_lord", HB = "haebara", MM = "mean_mean", MS = "mean_sigma")
stopifnot(identical(sort(fit$methods$method), sort(names(keys))))
for (code in names(keys)) {
  expected <- json$methods[[keys[[code]]]]
  row <- fit$methods[fit$methods$method == code, ]
  stopifnot(identical(expected$status, "ran"), identical(row$status, "ran"))
  if (!identical(row$slope, expected$slope) || !identical(row$intercept, expected$intercept)) {
    stop(sprintf("%s: the package gives slope %.17g, intercept %.17g; qzlink %.17g, %.17g",
                 code, row$slope, row$intercept, expected$slope, expected$intercept))
  }
}
for (topic in c("qz_link", "qz_read", "qz_equate")) {
  example(topic, package = "qzlink", character.only = TRUE, echo = FALSE)
}
cat("r-install-test: qz_link() gives qzlink's coefficients to the last bit\n")
RSCRIPT
done
