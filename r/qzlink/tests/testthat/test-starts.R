# qz_starts(): the fits from every start are qzlink --starts's to the bit; the starting points
# follow their formula from the moment methods' coefficients, each criterion is the plain
# Stocking-Lord loop at its solution, and the comparisons follow from the solutions.

# Compares a qz_starts result with the "starts" object of qzlink's JSON diagnostics.
expect_starts_as_qzlink <- function(starts, json, what) {
  expect_identical(starts$starts, as.integer(json$count), info = what)
  for (code in starts$methods$method) {
    key <- c("diagnostics", "starts", "methods", json_method_keys[[code]])
    expected <- Reduce(function(node, k) node[[k]], key, json$root)
    row <- starts$methods[starts$methods$method == code, ]
    info <- paste(what, code)
    expect_identical(row$checked, expected$checked, info = info)
    if (!expected$checked) next
    expect_identical(row$all_agree, expected$all_agree, info = info)
    expect_identical(row$failed, as.integer(expected$failed), info = info)
    for (field in c("classic_criterion", "lowest_criterion")) {
      expect_identical(row[[field]], json_number(json$root, c(key, field)), info = info)
    }
    expect_identical(row$warns, !is.null(expected$warning), info = info)
    fits <- starts$fits[starts$fits$method == code, ]
    expect_identical(nrow(fits), length(expected$fits), info = info)
    # Every number of a start is finite (a fit without a finite solution is a failed one), so
    # the JSON holds each of them.
    for (k in seq_along(expected$fits)) {
      one <- expected$fits[[k]]
      expect_identical(fits$status[k], one$status, info = info)
      for (field in c("start_slope", "start_intercept")) {
        expect_identical(fits[[field]][k], one[[field]], info = info)
      }
      if (fits$status[k] != "ran") next
      for (field in c("slope", "intercept", "criterion")) {
        expect_identical(fits[[field]][k], one[[field]], info = info)
      }
      expect_identical(fits$same_solution[k], one$same_solution, info = info)
      expect_identical(fits$lower_criterion[k], one$lower_criterion, info = info)
    }
  }
}

# Three items whose Stocking-Lord criterion on the old scale's default quadrature has two minima:
# from the Mean/Mean start the fit stops in the higher one, and some starts' fits break down.
two_minima_forms <- function() {
  list(new_items = data.frame(name = c("I1", "I2", "I3"), a = c(3.42, 0.78, 5.01),
                              b = c(1.43, -3.04, 2.76), c = c(0.09, 0.23, 0.08)),
       old_items = data.frame(name = c("I1", "I2", "I3"), a = c(1.04, 0.43, 3.98),
                              b = c(-2.36, 1.31, -0.74), c = c(0.08, 0.13, 0.16)))
}

starts_json <- function(path, count, options = character()) {
  list(root = qzlink_json(path, c("--starts", count, options)), count = count)
}

test_that("every start's fit is qzlink's, on the examples and generated inputs", {
  set.seed(31)
  generated <- random_forms(20, 8)
  generated_path <- write_input(generated$new_items, generated$old_items,
                                random_thetas(12, TRUE), random_thetas(12, TRUE))
  two_minima <- two_minima_forms()
  two_minima_path <- write_input(two_minima$new_items, two_minima$old_items)
  cases <- list(list(path = example_path("forms_full.txt"), r = list(), cli = character()),
                list(path = example_path("forms.txt"), r = list(classic_points = TRUE),
                     cli = "--classic-points"),
                list(path = generated_path, r = list(D = 1, direction = "old"),
                     cli = c("--D", "1", "--direction", "old")),
                list(path = generated_path, r = list(sl_direction = "symmetric"),
                     cli = c("--sl-direction", "symmetric")),
                list(path = two_minima_path, r = list(direction = "old"),
                     cli = c("--direction", "old")))
  for (case in cases) {
    fit <- do.call(qz_link, c(list(qz_read(case$path)), case$r))
    what <- paste(basename(case$path), paste(case$cli, collapse = " "))
    expect_starts_as_qzlink(qz_starts(fit, starts = 18, jobs = 2),
                            starts_json(case$path, 18, case$cli), what)
  }
  unlink(c(generated_path, two_minima_path))
})

test_that("starting points, criteria and comparisons follow from the solutions", {
  input <- qz_read(example_path("forms_full.txt"))
  fit <- qz_link(input)
  starts <- qz_starts(fit, starts = 20)
  centres <- coef(fit)[c("MM", "MS"), ]
  k <- 0:19
  centre <- ifelse(k %% 2 == 1, "MS", "MM")
  angle <- ((k %/% 2) %% 8) * pi / 4
  ring <- 1 + k %/% 16
  sl <- starts$fits[starts$fits$method == "SL", ]
  expect_equal(sl$start_slope, unname(centres[centre, "slope"] * exp(0.25 * ring * cos(angle))),
               tolerance = 1e-15)
  expect_equal(sl$start_intercept, unname(centres[centre, "intercept"] + 0.5 * ring * sin(angle)),
               tolerance = 1e-15)
  expect_identical(starts$fits$start_slope[starts$fits$method == "HB"], sl$start_slope)

  new_common <- input$new_items[match(input$old_items$name, input$new_items$name), ]
  ran <- sl$status == "ran"
  plain <- mapply(function(slope, intercept) {
    plain_stocking_lord(new_common, input$old_items, input$theta_old, slope, intercept, 1.7)
  }, sl$slope[ran], sl$intercept[ran])
  expect_equal(sl$criterion[ran], plain, tolerance = 1e-12)

  classic <- fit$methods
  for (code in c("SL", "HB")) {
    fits <- starts$fits[starts$fits$method == code, ]
    reported <- classic[classic$method == code, ]
    row <- starts$methods[starts$methods$method == code, ]
    expect_identical(row$classic_criterion, reported$criterion, info = code)
    expect_identical(fits$same_solution, abs(fits$slope - reported$slope) <= 1e-5 &
                       abs(fits$intercept - reported$intercept) <= 1e-5, info = code)
    expect_identical(fits$lower_criterion,
                     fits$criterion < reported$criterion - 1e-9 * max(1, reported$criterion),
                     info = code)
    expect_identical(row$all_agree, all(fits$status == "ran" & fits$same_solution %in% TRUE),
                     info = code)
    expect_identical(row$failed, sum(fits$status == "failed"), info = code)
    expect_identical(row$lowest_criterion, min(reported$criterion, fits$criterion, na.rm = TRUE),
                     info = code)
    expect_true(is.na(row$lowest_start), info = code)
    expect_identical(coef(starts)[code, ], coef(fit)[code, ], info = code)
  }
})

test_that("a start that finds a lower minimum, and starts that fail, are reported", {
  forms <- two_minima_forms()
  fit <- qz_link(forms$new_items, forms$old_items, direction = "old", methods = c("SL", "MM"))
  starts <- qz_starts(fit, starts = 16)
  row <- starts$methods
  expect_identical(row$method, "SL")
  expect_true(row$warns)
  fits <- starts$fits
  lowest <- fits[fits$start == row$lowest_start, ]
  expect_identical(lowest$criterion, min(fits$criterion, na.rm = TRUE))
  expect_true(lowest$lower_criterion)
  expect_identical(coef(starts)["SL", ], c(slope = lowest$slope, intercept = lowest$intercept))
  # The lower minimum is lower by the criterion computed here, on the points the fit used.
  points <- fit$points$SL$old
  plain <- function(slope, intercept) {
    plain_stocking_lord(forms$new_items, forms$old_items, points, slope, intercept, 1.7)
  }
  expect_lt(plain(lowest$slope, lowest$intercept), plain(coef(fit)["SL", "slope"],
                                                         coef(fit)["SL", "intercept"]) / 2)
  failed <- fits$status == "failed"
  expect_gt(sum(failed), 0L)
  expect_identical(row$failed, sum(failed))
  expect_true(all(is.na(fits[failed, c("slope", "intercept", "criterion")])))
  expect_true(all(nzchar(fits$reason[failed])) && all(is.na(fits$reason[!failed])))

  printed <- capture.output(print(starts))
  expect_true(any(grepl(sprintf("reached a lower criterion %s", format(lowest$criterion, digits = 7)),
                        printed, fixed = TRUE)))
  expect_true(any(grepl(sprintf("%d of 16 starts failed", row$failed), printed, fixed = TRUE)))
  expect_true(any(grepl("Fits from each start", capture.output(print(summary(starts))),
                        fixed = TRUE)))
  expect_identical(as.data.frame(starts), starts$methods)
})

test_that("a method that did not run is not checked; bad counts are errors", {
  fit <- qz_link(qz_read(example_path("forms.txt")), classic_points = TRUE)
  starts <- qz_starts(fit, starts = 4)
  expect_identical(starts$methods$method, c("SL", "HB"))
  expect_false(any(starts$methods$checked))
  expect_true(all(is.na(starts$methods[, c("all_agree", "failed", "classic_criterion")])))
  expect_true(all(is.na(coef(starts))))
  expect_identical(nrow(starts$fits), 0L)
  expect_true(any(grepl("not checked", capture.output(print(starts)), fixed = TRUE)))
  moments_only <- qz_starts(qz_link(qz_read(example_path("forms.txt")), methods = "MM"), 2)
  expect_identical(nrow(moments_only$methods), 0L)
  expect_error(qz_starts(fit, starts = 0), "starts must be a whole number from 1 to 10000")
  expect_error(qz_starts(fit, starts = 2.5), "starts must be a whole number")
  expect_error(qz_starts(fit, jobs = NA), "jobs must be a whole number")
  expect_error(qz_starts(list()), "fit must be the result of qz_link")
})
