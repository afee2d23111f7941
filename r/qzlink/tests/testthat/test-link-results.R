# qz_link()'s result: the moment methods and the moments against a plain computation in R, the
# characteristic-curve criteria at the solution against a plain loop, NA for what did not run,
# and the methods of the class.

# Mean/Mean, Mean/Sigma and the moments by their formulas, over the common items.
plain_moments <- function(new_common, old_items, divisor) {
  sd_of <- function(x) sqrt(sum((x - mean(x))^2) / divisor(length(x)))
  list(mm_slope = mean(new_common$a) / mean(old_items$a),
       ms_slope = sd_of(old_items$b) / sd_of(new_common$b),
       mean = function(items) colMeans(items[, c("a", "b", "c")]),
       sd = function(items) vapply(items[, c("a", "b", "c")], sd_of, 0.0))
}

test_that("moments and the moment methods match their formulas, for both divisors", {
  set.seed(11)
  forms <- random_forms(30, 12)
  new_common <- forms$new_items[match(forms$old_items$name, forms$new_items$name), ]
  for (sd in c("n", "n-1")) {
    divisor <- if (sd == "n") function(n) n else function(n) n - 1
    fit <- qz_link(forms$new_items, forms$old_items, sd = sd, methods = c("MM", "MS"))
    plain <- plain_moments(new_common, forms$old_items, divisor)
    expect_identical(fit$n_common, 12L)
    expect_equal(unlist(fit$moments[1, c("mean_a", "mean_b", "mean_c")], use.names = FALSE),
                 unname(plain$mean(new_common)), tolerance = 1e-14)
    expect_equal(unlist(fit$moments[2, c("sd_a", "sd_b", "sd_c")], use.names = FALSE),
                 unname(plain$sd(forms$old_items)), tolerance = 1e-14)
    slopes <- coef(fit)[, "slope"]
    expect_equal(slopes[["MM"]], plain$mm_slope, tolerance = 1e-14, info = sd)
    expect_equal(slopes[["MS"]], plain$ms_slope, tolerance = 1e-14, info = sd)
    b_old <- mean(forms$old_items$b)
    b_new <- mean(new_common$b)
    expect_equal(coef(fit)[, "intercept"], b_old - slopes * b_new, tolerance = 1e-14)
  }
})

test_that("Stocking-Lord's criterion and its minimum agree with a plain loop and optim()", {
  input <- qz_read(example_path("forms_full.txt"))
  fit <- qz_link(input, methods = "SL")
  row <- fit$methods
  expect_identical(row$points, "given")
  expect_identical(fit$points$SL$old, input$theta_old)
  new_common <- input$new_items[match(input$old_items$name, input$new_items$name), ]
  loss <- function(p) {
    plain_stocking_lord(new_common, input$old_items, input$theta_old, p[1], p[2], 1.7)
  }
  expect_equal(row$criterion, loss(c(row$slope, row$intercept)), tolerance = 1e-12)
  best <- optim(c(1, 0), loss, method = "Nelder-Mead",
                control = list(reltol = 1e-14, maxit = 5000))$par
  expect_equal(c(row$slope, row$intercept), best, tolerance = 1e-5)
})

test_that("what did not run is NA, with its reason; the others still run", {
  fit <- qz_link(qz_read(example_path("forms.txt")), classic_points = TRUE)
  rows <- as.data.frame(fit)
  curve <- rows$method %in% c("SL", "HB")
  expect_identical(rows$status[curve], c("not_run", "not_run"))
  expect_true(all(is.na(rows[curve, c("slope", "intercept", "criterion", "iterations")])))
  expect_true(all(nzchar(rows$reason[curve])))
  expect_identical(rows$status[!curve], c("ran", "ran"))
  expect_true(all(is.na(rows$reason[!curve])))
  expect_false(anyNA(rows[!curve, c("slope", "intercept")]))
  expect_true(all(is.na(rows[!curve, c("points", "criterion", "iterations")])))
  expect_identical(names(fit$points), character())

  quadrature <- qz_link(qz_read(example_path("forms.txt")), quadrature = 21)
  expect_identical(quadrature$methods$points[1:2], c("quadrature", "quadrature"))
  expect_identical(quadrature$methods$n_points[1:2], c(21L, 21L))
})

test_that("a fit that breaks down is a failed method with NA, and the others still run", {
  fit <- qz_link(breakdown_forms())
  rows <- as.data.frame(fit)
  failed <- rows$status == "failed"
  expect_true(any(failed))
  expect_true(all(is.na(rows$slope[failed])))
  expect_true(all(nzchar(rows$reason[failed])))
  expect_identical(rows$status[rows$method == "MM"], "ran")
  # The old b are all 0.3: Mean/Sigma's A would be 0, which is no result either.
  expect_match(rows$reason[rows$method == "MS"], "on the old form are all equal")
})

test_that("methods chooses and orders the rows; coef and as.data.frame agree", {
  fit <- qz_link(qz_read(example_path("forms_full.txt")), methods = c("ms", "SL"))
  expect_identical(fit$methods$method, c("MS", "SL"))
  full <- qz_link(qz_read(example_path("forms_full.txt")))
  expect_identical(coef(fit), coef(full)[c("MS", "SL"), ])
  expect_identical(dimnames(coef(full)), list(c("SL", "HB", "MM", "MS"), c("slope", "intercept")))
  expect_identical(unname(coef(full)[, "slope"]), as.data.frame(full)$slope)
})

test_that("print and summary show every method with its coefficients", {
  fit <- qz_link(qz_read(example_path("forms.txt")), classic_points = TRUE)
  printed <- capture.output(result <- print(fit))
  expect_identical(result, fit)
  for (label in c("Stocking-Lord", "Haebara", "Mean/Mean", "Mean/Sigma")) {
    expect_true(any(grepl(label, printed, fixed = TRUE)), info = label)
  }
  expect_true(any(grepl(format(coef(fit)["MM", "slope"], digits = 7), printed, fixed = TRUE)))
  expect_true(any(grepl("Haebara did not run:", printed, fixed = TRUE)))
  s <- summary(fit)
  expect_s3_class(s, "summary.qz_link")
  summarised <- capture.output(print(s))
  expect_true(any(grepl("classic points only", summarised, fixed = TRUE)))
  expect_true(any(grepl(format(fit$moments$sd_b[2], digits = 7), summarised, fixed = TRUE)))
})
