# qz_jackknife() and qz_drift() against plain computations in R: the replicates refitted with
# qz_link() on the forms without one item, the standard errors by their formula, the drift
# statistics from the carried parameters, R's quantile() and a plain RMSD loop.

diagnostics_forms <- function() {
  set.seed(7)
  forms <- random_forms(14, 9)
  forms$theta_old <- random_thetas(15, TRUE)
  forms$theta_new <- random_thetas(15, TRUE)
  forms
}

link_of <- function(forms, old_items = forms$old_items, ...) {
  qz_link(forms$new_items, old_items, forms$theta_new, forms$theta_old, ...)
}

test_that("each replicate is the fit without its item, and the SEs follow the formula", {
  forms <- diagnostics_forms()
  for (options in list(list(), list(D = 1, direction = "old", sd = "n-1"))) {
    fit <- do.call(link_of, c(list(forms), options))
    jackknife <- qz_jackknife(fit, jobs = 2)
    expect_true(jackknife$available)
    n <- nrow(forms$old_items)
    for (i in seq_len(n)) {
      refit <- do.call(link_of, c(list(forms, forms$old_items[-i, ]), options))
      rows <- jackknife$replicates[jackknife$replicates$left_out == i, ]
      expect_identical(rows$item, rep(forms$old_items$name[i], 4L))
      expect_identical(rows$slope, unname(coef(refit)[rows$method, "slope"]), info = i)
      expect_identical(rows$intercept, unname(coef(refit)[rows$method, "intercept"]), info = i)
    }
    for (code in c("SL", "HB", "MM", "MS")) {
      slopes <- jackknife$replicates$slope[jackknife$replicates$method == code]
      intercepts <- jackknife$replicates$intercept[jackknife$replicates$method == code]
      estimate <- jackknife$estimates[jackknife$estimates$method == code, ]
      se <- function(x) sqrt((n - 1) / n * sum((x - mean(x))^2))
      expect_identical(estimate$used, n)
      expect_equal(estimate$slope_mean, mean(slopes), tolerance = 1e-14)
      expect_equal(estimate$slope_se, se(slopes), tolerance = 1e-12, info = code)
      expect_equal(estimate$intercept_se, se(intercepts), tolerance = 1e-12, info = code)
    }
  }
})

test_that("the jackknife keeps the fit's methods and needs three common items", {
  input <- qz_read(example_path("forms_full.txt"))
  jackknife <- qz_jackknife(qz_link(input, methods = c("MS", "SL")))
  expect_identical(jackknife$estimates$method, c("MS", "SL"))
  expect_identical(unique(jackknife$replicates$method), c("MS", "SL"))
  expect_identical(as.data.frame(jackknife), jackknife$estimates)
  expect_identical(coef(jackknife)[, c("slope", "intercept")],
                   coef(qz_link(input))[c("MS", "SL"), ])
  expect_identical(unname(coef(jackknife)[, "slope_se"]), jackknife$estimates$slope_se)
  expect_true(any(grepl("Stocking-Lord", capture.output(print(jackknife)), fixed = TRUE)))
  expect_true(any(grepl("Replicates", capture.output(print(summary(jackknife))), fixed = TRUE)))

  two <- qz_jackknife(qz_link(input$new_items, input$old_items[1:2, ]))
  expect_false(two$available)
  expect_true(nzchar(two$reason))
  expect_true(any(grepl("not available", capture.output(print(two)), fixed = TRUE)))
  expect_error(qz_jackknife(qz_link(input), jobs = 0), "jobs must be a whole number")
  expect_error(qz_jackknife(input), "fit must be the result of qz_link")
})

test_that("the drift statistics follow from the carried items, quantile() and a plain RMSD", {
  forms <- diagnostics_forms()
  fit <- link_of(forms)
  for (code in c("SL", "MM")) {
    drift <- qz_drift(fit, method = code, z = 1.2, rmsd = 0.02)
    expect_true(drift$ran)
    items <- drift$items
    A <- coef(fit)[code, "slope"]
    B <- coef(fit)[code, "intercept"]
    old <- forms$old_items
    new_common <- forms$new_items[match(old$name, forms$new_items$name), ]
    d <- old$b - (A * new_common$b + B)
    l <- log(old$a / (new_common$a / A))
    robust_z <- function(x) {
      (x - median(x)) / (0.74 * diff(quantile(x, c(0.25, 0.75), type = 7, names = FALSE)))
    }
    expect_identical(items$name, old$name)
    expect_equal(items$b_difference, d, tolerance = 1e-13, info = code)
    expect_equal(items$b_z, robust_z(d), tolerance = 1e-10, info = code)
    expect_equal(items$log_a_ratio, l, tolerance = 1e-13, info = code)
    expect_equal(items$a_z, robust_z(l), tolerance = 1e-10, info = code)
    points <- drift$rmsd_points[[1]]
    p3 <- function(theta, a, b, c) c + (1 - c) / (1 + exp(-1.7 * a * (theta - b)))
    rmsd <- vapply(seq_len(nrow(old)), function(i) {
      gap <- p3(points$theta, old$a[i], old$b[i], old$c[i]) -
        p3(points$theta, new_common$a[i] / A, A * new_common$b[i] + B, new_common$c[i])
      sqrt(sum(points$weight * gap^2) / sum(points$weight))
    }, 0.0)
    expect_equal(items$rmsd, rmsd, tolerance = 1e-12, info = code)
    expect_identical(items$flagged_b, abs(items$b_z) > 1.2)
    expect_identical(items$flagged_a, abs(items$a_z) > 1.2)
    expect_identical(items$flagged_rmsd, items$rmsd > 0.02)
  }
})

test_that("dropping the flagged items re-links without them, round after round", {
  forms <- diagnostics_forms()
  forms$old_items$b[2] <- forms$old_items$b[2] + 1.5  # one item drifts
  fit <- link_of(forms)
  drift <- qz_drift(fit, z = 2, rmsd = 0.5, drop_flagged = TRUE)
  expect_true(forms$old_items$name[2] %in% drift$dropped)
  last <- drift$coefficients[nrow(drift$coefficients), ]
  kept <- forms$old_items[!forms$old_items$name %in% drift$dropped, ]
  relinked <- link_of(forms, kept)
  expect_identical(last$n_items, nrow(kept))
  expect_identical(last$slope, coef(relinked)["SL", "slope"])
  expect_identical(last$intercept, coef(relinked)["SL", "intercept"])
  expect_identical(coef(drift), coef(relinked)["SL", ])
  expect_false(any(drift$rounds[[length(drift$rounds)]]$flagged))
  expect_true(any(grepl("Dropped:", capture.output(print(drift)), fixed = TRUE)))
  expect_identical(as.data.frame(drift), drift$items)
})

test_that("a drift screen by a method that did not run says why; bad limits are errors", {
  fit <- qz_link(qz_read(example_path("forms.txt")), classic_points = TRUE)
  drift <- qz_drift(fit, method = "HB")
  expect_false(drift$ran)
  expect_true(nzchar(drift$reason))
  expect_true(any(grepl("Not run", capture.output(print(drift)), fixed = TRUE)))
  expect_identical(coef(drift), c(slope = NA_real_, intercept = NA_real_))
  expect_error(qz_drift(fit, z = 0), "z must be one positive finite number")
  expect_error(qz_drift(fit, rmsd = NA), "rmsd must be one positive finite number")
  expect_error(qz_drift(fit, method = "XY"), "unknown method 'XY'")
})

test_that("the jackknife and the drift screen are qzlink's to the bit", {
  forms <- diagnostics_forms()
  forms$old_items$b[3] <- forms$old_items$b[3] - 1.2  # one item drifts, so a round is dropped
  generated <- write_input(forms$new_items, forms$old_items, forms$theta_new, forms$theta_old)
  cases <- list(
    list(path = example_path("forms_full.txt"), r = list(), drift = list(method = "HB", z = 1),
         cli = c("--drift", "hb", "--drift-z", "1")),
    list(path = generated, r = list(D = 1, sd = "n-1"),
         drift = list(method = "SL", z = 2, rmsd = 0.05, drop_flagged = TRUE),
         cli = c("--D", "1", "--sd", "n-1", "--drift", "sl", "--drift-z", "2", "--drift-rmsd",
                 "0.05", "--drop-flagged")))
  for (case in cases) {
    what <- paste(case$cli, collapse = " ")
    json <- qzlink_json(case$path, c("--jackknife", case$cli))$diagnostics
    fit <- do.call(qz_link, c(list(qz_read(case$path)), case$r))

    jackknife <- qz_jackknife(fit)
    for (code in names(json_method_keys)) {
      expected <- json$jackknife$methods[[json_method_keys[[code]]]]
      row <- jackknife$estimates[jackknife$estimates$method == code, ]
      for (field in c("slope_se", "intercept_se", "slope_mean", "intercept_mean")) {
        expect_identical(row[[field]], expected[[field]], info = paste(what, code, field))
      }
      expect_identical(row$used, as.integer(expected$used), info = paste(what, code))
    }
    for (replicate in json$jackknife$replicates) {
      rows <- jackknife$replicates[jackknife$replicates$left_out == replicate$left_out + 1L, ]
      for (code in names(json_method_keys)) {
        expected <- replicate$fits[[json_method_keys[[code]]]]
        row <- rows[rows$method == code, ]
        expect_identical(c(row$slope, row$intercept), c(expected$slope, expected$intercept),
                         info = paste(what, replicate$item, code))
      }
    }

    drift <- do.call(qz_drift, c(list(fit), case$drift))
    expect_identical(length(drift$rounds), length(json$drift$rounds), info = what)
    expect_identical(drift$dropped, as.character(unlist(json$drift$dropped)), info = what)
    for (r in seq_along(json$drift$rounds)) {
      expected <- json$drift$rounds[[r]]
      expect_identical(c(drift$coefficients$slope[r], drift$coefficients$intercept[r]),
                       c(expected$slope, expected$intercept), info = paste(what, r))
      items <- drift$rounds[[r]]
      fields <- c(b_difference = "d", b_z = "z_d", log_a_ratio = "log_a_ratio",
                  a_z = "z_log_a_ratio", rmsd = "rmsd", carried_b = "b_new_carried")
      for (field in names(fields)) {
        expect_identical(items[[field]],
                         vapply(expected$items, function(item) item[[fields[[field]]]], 0.0),
                         info = paste(what, r, field))
      }
      expect_identical(items$flagged, vapply(expected$items, `[[`, TRUE, "flagged"),
                       info = paste(what, r))
    }
  }
  unlink(generated)
})
