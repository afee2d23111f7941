# No input ends the R process: the fatal numeric path and every bad input run in a child R session,
# which must go on to its last line and exit normally.

test_that("a child R session survives the fatal numeric cases and the bad inputs", {
  library_dir <- dirname(find.package("qzlink"))
  helper <- normalizePath(test_path("helper-qzlink.R"))
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(library_dir)),
    "suppressPackageStartupMessages(library(qzlink))",
    sprintf("source(%s)", deparse(helper)),
    "outcome <- function(expr) tryCatch({ force(expr); 'value' }, error = function(e) 'error')",
    "fit <- qz_link(breakdown_forms())",
    "cat('statuses:', fit$methods$status, '\\n')",
    "cat('symmetric:', qz_link(breakdown_forms(), sl_direction = 'symmetric')$methods$status, '\\n')",
    "items <- breakdown_forms()$new_items",
    "cat('bad:', outcome(qz_link(items, items[0, ])), outcome(qz_link(items, transform(items, a = NA))),",
    "    outcome(qz_link(items, transform(items, name = 'X'))), '\\n')",
    "cat('survived\\n')"), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), shQuote(script), stdout = TRUE, stderr = TRUE)
  status <- attr(out, "status")
  expect_null(status)
  expect_true("survived" %in% out)
  expect_true(any(grepl("^statuses:.*failed", out)))
  expect_true(any(grepl("^symmetric: ", out)))
  expect_true(any(out == "bad: error error error "))
})
