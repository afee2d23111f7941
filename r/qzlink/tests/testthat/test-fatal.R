# No input ends the R process: the fatal numeric path, through every function that fits, and every
# kind of bad input run in a child R session, which must go on to its last line and exit normally.

test_that("a child R session survives the fatal numeric cases and the bad inputs", {
  library_dir <- dirname(find.package("qzlink"))
  helper <- normalizePath(test_path("helper-qzlink.R"))
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(library_dir)),
    "suppressPackageStartupMessages(library(qzlink))",
    sprintf("source(%s)", deparse(helper)),
    "outcome <- function(expr) tryCatch({ force(expr); 'value' }, error = function(e) 'error')",
    "forms <- breakdown_forms()",
    "fit <- qz_link(forms)",
    "cat('statuses:', fit$methods$status, '\\n')",
    "cat('symmetric:', qz_link(forms, sl_direction = 'symmetric')$methods$status, '\\n')",
    "cat('jackknife:', qz_jackknife(fit, jobs = 2)$estimates$computed, '\\n')",
    "cat('drift:', qz_drift(fit, method = 'HB', drop_flagged = TRUE)$ran, '\\n')",
    "cat('starts:', qz_starts(fit, starts = 16, jobs = 2)$methods$failed, '\\n')",
    "cat('equate:', outcome(qz_equate(fit, forms$old_items, method = 'SL')),",
    "    outcome(qz_equate(fit, forms$old_items, method = 'HB')), '\\n')",
    "items <- forms$new_items",
    "cat('bad:', outcome(qz_link(items, items[0, ])), outcome(qz_link(items, items[, -2])),",
    "    outcome(qz_link(items, transform(items, a = NA))),",
    "    outcome(qz_link(items, transform(items, b = as.character(b)))),",
    "    outcome(qz_link(rbind(items, items), items)),",
    "    outcome(qz_link(items, transform(items, name = 'X'))), '\\n')",
    "cat('survived\\n')"), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), shQuote(script), stdout = TRUE, stderr = TRUE)
  status <- attr(out, "status")
  expect_null(status)
  expect_true("survived" %in% out)
  expect_true(any(grepl("^statuses:.*failed", out)))
  expect_true(any(grepl("^symmetric: ", out)))
  expect_true(any(grepl("^jackknife: FALSE TRUE TRUE FALSE", out)))
  expect_true(any(out == "drift: TRUE "))
  expect_true(any(grepl("^starts: NA [1-9]", out)))
  expect_true(any(out == "equate: error value "))
  expect_true(any(out == "bad: error error error error error error "))
})
