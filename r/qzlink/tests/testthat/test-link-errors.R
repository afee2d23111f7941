# Bad input to qz_link() and qz_transform() stops with a qz_input_error that names the argument
# and the column or item.

good_new <- function() {
  data.frame(name = c("M01", "M02", "M03"), a = c(1.2, 0.9, 1.4), b = c(-0.8, 0.1, 0.65),
             c = c(0.2, 0.18, 0.22), stringsAsFactors = FALSE)
}
good_old <- function() {
  data.frame(name = c("M03", "M01"), a = c(1.25, 1.1), b = c(0.95, -0.55), c = c(0.21, 0.19),
             stringsAsFactors = FALSE)
}
with_value <- function(frame, row, column, value) {
  frame[[column]][row] <- value
  frame
}

# Each case: the arguments changed from a good call, and a pattern of the error's message.
link_errors <- list(
  list(args = list(new_items = good_new()[, c("name", "a", "c")]),
       error = "new_items has no column 'b'"),
  list(args = list(old_items = good_old()[, c("a", "b", "c")]),
       error = "old_items has no column 'name'"),
  list(args = list(new_items = list(name = "M01", a = 1, b = 0, c = 0.2)),
       error = "new_items must be a data frame"),
  list(args = list(new_items = transform(good_new(), a = as.character(a))),
       error = "column 'a' of new_items must be numeric, not character"),
  list(args = list(old_items = transform(good_old(), c = factor(c))),
       error = "column 'c' of old_items must be numeric, not factor"),
  list(args = list(old_items = transform(good_old(), name = 1:2)),
       error = "column 'name' of old_items must be character, not integer"),
  list(args = list(new_items = with_value(good_new(), 3, "name", "M01")),
       error = "new_items: item 'M01' appears more than once (rows 1, 3)"),
  list(args = list(old_items = with_value(good_old(), 2, "name", "M03")),
       error = "old_items: item 'M03' appears more than once (rows 1, 2)"),
  list(args = list(old_items = with_value(good_old(), 2, "name", "m01")),
       error = "link item 'm01' of old_items has no namesake in new_items"),
  list(args = list(new_items = with_value(good_new(), 2, "b", NA)),
       error = "new_items: parameter b of item 'M02' is NA"),
  list(args = list(old_items = with_value(good_old(), 1, "a", NaN)),
       error = "old_items: parameter a of item 'M03' is NA"),
  list(args = list(old_items = with_value(good_old(), 1, "name", NA)),
       error = "old_items: row 1 has no item name"),
  list(args = list(new_items = good_new()[0, ]), error = "new_items has no rows"),
  list(args = list(theta_new = data.frame(point = 1:3)), error = "theta_new has no column 'theta'"),
  list(args = list(theta_old = data.frame(theta = c(0, NA))), error = "theta_old: theta in row 2 is NA"),
  list(args = list(theta_old = data.frame(theta = 0:1, weight = c("a", "b"))),
       error = "column 'weight' of theta_old must be numeric, not character"),
  list(args = list(theta_new = "N(0,1)"), error = "theta_new must be NULL, a numeric vector"),
  list(args = list(methods = c("SL", "XX")), error = "unknown method 'XX'"),
  list(args = list(D = -1), error = "D must be one positive finite number"),
  list(args = list(D = c(1, 1.7)), error = "D must be one positive finite number"),
  list(args = list(quadrature = 1), error = "quadrature must be a whole number from 2 to 100000"),
  list(args = list(quadrature = 100001), error = "quadrature must be a whole number from 2"),
  list(args = list(quadrature = 10.5), error = "quadrature must be a whole number"),
  list(args = list(classic_points = NA), error = "classic_points must be TRUE or FALSE"),
  list(args = list(classic_points = TRUE, quadrature = 21),
       error = "classic_points = TRUE uses no default quadrature: give it or quadrature, not both"),
  list(args = list(direction = "both"),
       error = "direction must be one of \"symmetric\", \"old\", \"new\""),
  list(args = list(sl_direction = NA), error = "sl_direction must be one of \"old\", \"symmetric\""),
  list(args = list(sd = "N"), error = "sd must be one of \"n\", \"n-1\""),
  list(args = list(jobs = 0), error = "jobs must be a whole number from 1 to 1024"))

test_that("each kind of bad input stops with its message, a qz_input_error naming the argument", {
  for (case in link_errors) {
    args <- list(new_items = good_new(), old_items = good_old())
    args[names(case$args)] <- case$args
    expect_error(do.call(qz_link, args), case$error, fixed = TRUE, info = case$error,
                 class = "qz_input_error")
    e <- tryCatch(do.call(qz_link, args), qz_input_error = identity)
    expect_identical(e$argument, names(case$args), info = case$error)
    expect_null(e$call, info = case$error)
  }
})

test_that("a direction or a divisor may be abbreviated, as match.arg() allows", {
  fit <- qz_link(good_new(), good_old(), direction = "sym", sl_direction = "sym", sd = "n-")
  expect_identical(fit$settings$direction, "symmetric")
  expect_identical(fit$settings$sl_direction, "symmetric")
  expect_identical(fit$settings$sd, "n-1")
  expect_identical(qz_link(good_new(), good_old(), sd = "n")$settings$sd, "n")
})

test_that("the good call the error cases start from links", {
  fit <- qz_link(good_new(), good_old())
  expect_identical(fit$methods$status, rep("ran", 4L))
})

test_that("a qz_read() result is given whole, and old_items is required otherwise", {
  input <- qz_read(example_path("forms_full.txt"))
  expect_error(qz_link(input, good_old()), "not both")
  expect_error(qz_link(input, theta_new = c(0, 1)), "not both")
  expect_error(qz_link(good_new()), "old_items is missing")
  both <- tryCatch(qz_link(input, good_old(), theta_old = c(0, 1)), qz_input_error = identity)
  expect_identical(both$argument, c("old_items", "theta_old"))
  expect_identical(tryCatch(qz_link(good_new()), qz_input_error = identity)$argument, "old_items")
})

test_that("qz_transform refuses a method that did not run, is not in the fit, or bad items", {
  fit <- qz_link(qz_read(example_path("forms.txt")), classic_points = TRUE)
  expect_error(qz_transform(fit, method = "SL"), "Stocking-Lord did not run")
  moments <- qz_link(qz_read(example_path("forms.txt")), methods = c("MM", "MS"))
  expect_error(qz_transform(moments, method = "HB"), "method 'HB' is not among")
  expect_error(qz_transform(moments, good_new()[, -2], method = "MM"), "items has no column 'a'")
  expect_error(qz_transform(list(), method = "MM"), "fit must be the result of qz_link")
})
