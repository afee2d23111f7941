# qz_link() gives exactly the doubles `qzlink --format json` prints for the same input and options,
# on the shipped examples and on many generated inputs, whether it is given qz_read()'s result or
# the data frames the input was written from.

# Option sets: qz_link()'s arguments and the same options on qzlink's command line.
option_sets <- list(
  list(r = list(), cli = character()),
  list(r = list(classic_points = TRUE), cli = "--classic-points"),
  list(r = list(sd = "n-1", D = 1, direction = "old"),
       cli = c("--sd", "n-1", "--D", "1", "--direction", "old")),
  list(r = list(direction = "new", sl_direction = "symmetric", quadrature = 15L),
       cli = c("--direction", "new", "--sl-direction", "symmetric", "--quadrature", "15")))

# Compares every method of `fit` with qzlink's JSON; `what` names the case in failures.
expect_same_as_qzlink <- function(fit, json, what) {
  for (code in method_codes_of_json) {
    expected <- json_method(json, code)
    row <- fit$methods[fit$methods$method == code, ]
    expect_identical(row$status, expected$status, info = paste(what, code))
    if (expected$status == "ran") {
      expect_identical(row$slope, expected$slope, info = paste(what, code, "slope"))
      expect_identical(row$intercept, expected$intercept, info = paste(what, code, "intercept"))
    } else {
      expect_true(is.na(row$slope) && is.na(row$intercept), info = paste(what, code))
    }
  }
}

test_that("the shipped examples give qzlink's coefficients with every option set", {
  for (example in c("forms.txt", "forms_full.txt")) {
    path <- example_path(example)
    for (options in option_sets) {
      what <- paste(example, paste(options$cli, collapse = " "))
      fit <- do.call(qz_link, c(list(qz_read(path)), options$r))
      expect_same_as_qzlink(fit, qzlink_json(path, options$cli), what)
    }
  }
})

test_that("generated inputs give qzlink's coefficients, from the file and from the data frames", {
  set.seed(20261222)
  theta_kinds <- c("none", "weighted", "unweighted", "new only", "old unweighted only",
                   "weighted counts differ")
  for (case in 1:40) {
    n_new <- sample(3:40, 1)
    forms <- random_forms(n_new, sample(2:n_new, 1))
    kind <- theta_kinds[(case - 1) %% length(theta_kinds) + 1]
    theta_new <- switch(kind, weighted = random_thetas(sample(5:30, 1), TRUE),
                        unweighted = random_thetas(sample(5:30, 1), FALSE),
                        "new only" = random_thetas(sample(5:30, 1), TRUE),
                        "weighted counts differ" = random_thetas(7, TRUE), NULL)
    theta_old <- switch(kind, weighted = random_thetas(length(theta_new$theta), TRUE),
                        unweighted = random_thetas(sample(5:300, 1), FALSE),
                        "old unweighted only" = random_thetas(sample(5:300, 1), FALSE),
                        "weighted counts differ" = random_thetas(9, TRUE), NULL)
    path <- write_input(forms$new_items, forms$old_items, theta_new, theta_old)
    options <- option_sets[[((case - 1) %/% length(theta_kinds)) %% length(option_sets) + 1]]
    what <- sprintf("case %d (%s, %s)", case, kind, paste(options$cli, collapse = " "))
    from_file <- do.call(qz_link, c(list(qz_read(path)), options$r))
    expect_same_as_qzlink(from_file, qzlink_json(path, options$cli), what)
    from_frames <- do.call(qz_link, c(list(forms$new_items, forms$old_items, theta_new, theta_old),
                                      options$r))
    expect_identical(coef(from_frames), coef(from_file), info = what)
    unlink(path)
  }
})
