# qz_transform(): items carried to the old scale, against the formulas in R and against the items
# qzlink --transform writes for the same input.

test_that("every method's transform is a / A, A b + B, c and matches qzlink --transform", {
  path <- example_path("forms_full.txt")
  input <- qz_read(path)
  fit <- qz_link(input)
  for (code in c("SL", "HB", "MM", "MS")) {
    carried <- qz_transform(fit, method = code)
    A <- coef(fit)[code, "slope"]
    B <- coef(fit)[code, "intercept"]
    expect_identical(carried$name, input$new_items$name, info = code)
    expect_equal(carried$a, input$new_items$a / A, tolerance = 1e-15, info = code)
    expect_equal(carried$b, A * input$new_items$b + B, tolerance = 1e-15, info = code)
    expect_identical(carried$c, input$new_items$c, info = code)

    items_out <- tempfile(fileext = ".txt")
    run <- run_qzlink(c("--transform", tolower(code), "--items-out", items_out, path))
    expect_identical(run$status, 0L, info = code)
    expect_identical(carried, read_item_section_of(items_out), info = code)
    unlink(items_out)
  }
})

test_that("any items can be carried, repeated names included, in their order", {
  fit <- qz_link(qz_read(example_path("forms_full.txt")), methods = "MM")
  items <- data.frame(name = c("Z9", "A1", "Z9"), a = c(0.5, 2.5, 1), b = c(-3, 0, 2.25),
                      c = c(0, 0.1, 0.3), stringsAsFactors = FALSE)
  carried <- qz_transform(fit, items, method = "mm")
  A <- fit$methods$slope
  B <- fit$methods$intercept
  expect_identical(carried$name, items$name)
  expect_equal(carried$a, items$a / A, tolerance = 1e-15)
  expect_equal(carried$b, A * items$b + B, tolerance = 1e-15)
})
