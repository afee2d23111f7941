# qz_read(): the sections as data frames, the reader's errors and warnings as conditions with the
# file and the line.

# The rows of one section of a file, split into fields, read independently of the package.
section_fields <- function(path, header) {
  lines <- readLines(path)
  start <- match(header, lines) + 1L
  headers <- grep("^\\$", lines)
  end <- min(c(headers[headers >= start], length(lines) + 1L)) - 1L
  strsplit(trimws(lines[start:end]), "[[:space:]]+")
}

test_that("the shipped example reads into its four sections", {
  path <- example_path("forms_full.txt")
  input <- qz_read(path)
  expect_s3_class(input, "qz_input")
  for (section in list(list("$Item_Parameters", "new_items"),
                       list("$Link_Item_Parameters", "old_items"))) {
    fields <- section_fields(path, section[[1]])
    items <- input[[section[[2]]]]
    expect_identical(items$name, vapply(fields, `[`, "", 1L))
    for (k in 2:4) {
      expect_identical(items[[k]], as.numeric(vapply(fields, `[`, "", k)))
    }
  }
  for (section in list(list("$Theta_Distribution", "theta_new"),
                       list("$Link_Theta_Distribution", "theta_old"))) {
    fields <- section_fields(path, section[[1]])
    thetas <- input[[section[[2]]]]
    expect_identical(thetas$theta, as.numeric(vapply(fields, `[`, "", 1L)))
    expect_identical(thetas$weight, as.numeric(vapply(fields, `[`, "", 2L)))
  }
  expect_identical(input$path, path)
})

test_that("absent and one-column ability sections", {
  expect_null(qz_read(example_path("forms.txt"))$theta_new)
  expect_null(qz_read(example_path("forms.txt"))$theta_old)
  path <- tempfile()
  writeLines(c("$Item_Parameters", "M01 1 0 0.2", "M02 1.5 0.5 0.1", "$Link_Item_Parameters",
               "M02 1.4 0.7 0.1", "$Theta_Distribution", "-1.25", "0.5 0.3", "2"), path)
  input <- qz_read(path)
  expect_identical(input$theta_new, data.frame(theta = c(-1.25, 0.5, 2)))
  expect_null(input$theta_old)
})

# Each failure of the reader: the file's lines, the line the error must name, and a piece of its
# message.
read_failures <- list(
  list(name = "a row without enough numbers",
       lines = c("$Item_Parameters", "M01 1.0 0.5 0.2", "M02 1.0 0.5", "$Link_Item_Parameters",
                 "M01 1 0 0.2"), line = 3L),
  list(name = "a blank line in a section",
       lines = c("$Item_Parameters", "M01 1.0 0.5 0.2", "", "M02 1 0 0.2",
                 "$Link_Item_Parameters", "M01 1 0 0.2"), line = 3L),
  list(name = "a link item without namesake",
       lines = c("$Item_Parameters", "M01 1.0 0.5 0.2", "$Link_Item_Parameters", "M01 1 0 0.2",
                 "m02 1 0 0.2"), line = 5L),
  list(name = "an empty section",
       lines = c("$Item_Parameters", "$Link_Item_Parameters", "M01 1 0 0.2"), line = 1L))

test_that("each reader failure is a qz_input_error naming the file and the line", {
  for (case in read_failures) {
    path <- tempfile(fileext = ".txt")
    writeLines(case$lines, path)
    e <- tryCatch(qz_read(path), qz_input_error = identity)
    expect_s3_class(e, "qz_input_error")
    expect_identical(e$argument, "path", info = case$name)
    expect_identical(e$file, path, info = case$name)
    expect_identical(e$line, case$line, info = case$name)
    expect_true(startsWith(conditionMessage(e), sprintf("%s:%d: ", path, case$line)),
                info = case$name)
    expect_true(any(e$problems$severity == "error"), info = case$name)
  }
})

test_that("a file without the required sections, and a missing file, are errors of the file", {
  path <- tempfile()
  writeLines(c("$Item_Parameters", "M01 1 0 0.2"), path)
  e <- tryCatch(qz_read(path), qz_input_error = identity)
  expect_s3_class(e, "qz_input_error")
  expect_match(conditionMessage(e), path, fixed = TRUE)
  missing <- file.path(tempdir(), "no-such-input.txt")
  expect_error(qz_read(missing), sprintf("^%s: cannot be opened", missing),
               class = "qz_input_error")
  expect_error(qz_read(tempdir()), "is a directory", class = "qz_input_error")
  expect_error(qz_read(c("a", "b")), "single file name", class = "qz_input_error")
  expect_identical(tryCatch(qz_read(NA), qz_input_error = identity)$argument, "path")
})

test_that("a name the reader cuts is read as the reader reads it, with a warning on its line", {
  path <- tempfile()
  writeLines(c("$Item_Parameters", "M01 1 0 0.2", "ITEM000012 1.0 0.5 0.2",
               "$Link_Item_Parameters", "M01 1 0 0.2"), path)
  w <- NULL
  input <- withCallingHandlers(qz_read(path), qz_input_warning = function(cond) {
    w <<- cond
    invokeRestart("muffleWarning")
  })
  expect_identical(w$line, 3L)
  expect_true(startsWith(conditionMessage(w), sprintf("%s:3: ", path)))
  expect_identical(input$new_items[2, "name"], "ITEM0000")
  expect_identical(unlist(input$new_items[2, c("a", "b", "c")], use.names = FALSE),
                   c(12, 1.0, 0.5))
})
