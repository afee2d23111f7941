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

# A fit that breaks down.
degenerate_inputs <- function() {
  breakdown <- breakdown_forms()
  list(breakdown = write_input(breakdown$new_items, breakdown$old_items, breakdown$theta_new,
                               breakdown$theta_old))
}

test_that("an item outside its model's ranges is refused by qz_read and by qzlink alike", {
  zero_a <- qz_read(example_path("forms.txt"))
  zero_a$old_items$a <- 0
  path <- write_input(zero_a$new_items, zero_a$old_items)
  e <- tryCatch(qz_read(path), error = function(e) e)
  expect_s3_class(e, "qz_input_error")
  expect_match(conditionMessage(e), "has a = 0: a must be a finite number above 0", fixed = TRUE)
  expect_identical(run_qzlink(c("--check", path))$status, 1L)
  frames <- tryCatch(qz_link(zero_a$new_items, zero_a$old_items), error = function(e) e)
  expect_s3_class(frames, "qz_input_error")
  expect_identical(frames$argument, "old_items")
  expect_match(conditionMessage(frames), "old_items: row 1: the item 'M01' has a = 0", fixed = TRUE)
})

test_that("the shipped examples and degenerate inputs give qzlink's numbers with every option set", {
  paths <- c(example_path("forms.txt"), example_path("forms_full.txt"), degenerate_inputs())
  for (path in paths) {
    for (options in option_sets) {
      what <- paste(basename(path), paste(options$cli, collapse = " "))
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
    if (kind == "weighted counts differ") {
      expect_warning(input <- qz_read(path), "different lengths", class = "qz_input_warning")
    } else {
      expect_no_warning(input <- qz_read(path))
    }
    from_file <- do.call(qz_link, c(list(input), options$r))
    expect_same_as_qzlink(from_file, qzlink_json(path, options$cli), what)
    from_frames <- do.call(qz_link, c(list(forms$new_items, forms$old_items, theta_new, theta_old),
                                      options$r))
    expect_identical(coef(from_frames), coef(from_file), info = what)
    unlink(path)
  }
})

test_that("what the point rules do to the points is a warning, as qzlink says it", {
  input <- qz_read(example_path("forms.txt"))
  set.seed(7)
  theta_old <- rnorm(300)
  expect_warning(fit <- qz_link(input$new_items, input$old_items, theta_old = theta_old),
                 "Stocking-Lord: the 300 unweighted old-scale points are sampled down to 200",
                 class = "qz_run_warning")
  expect_true(any(startsWith(fit$warnings$message, "Stocking-Lord: the 300 unweighted")))
  path <- write_input(input$new_items, input$old_items, theta_old = data.frame(theta = theta_old))
  run <- run_qzlink(path)
  expect_true(any(grepl("sampled down to 200", run$stderr, fixed = TRUE)))
})
