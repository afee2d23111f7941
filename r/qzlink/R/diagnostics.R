# qz_jackknife(), qz_drift() and qz_starts(): the diagnostics of a linking result, run by the
# modern layer on the same input and settings the fit was computed from.

max_jobs <- 1024L  # qzlink's bound of --jobs

qz_jackknife <- function(fit, jobs = 1L) {
  fit_check(fit)
  raw <- .qz_jackknife(fit$forms, engine_settings(fit$settings), thread_count(jobs))
  est <- raw$estimates
  full <- fit$methods[match(method_codes, fit$methods$method), ]
  estimates <- data.frame(
    method = method_codes, label = unname(method_labels[method_codes]),
    computed = est$computed, reason = na_unless(est$reason, !est$computed),
    used = est$used, failed = est$failed, slope = full$slope, intercept = full$intercept,
    slope_mean = na_unless(est$slope_mean, est$computed),
    intercept_mean = na_unless(est$intercept_mean, est$computed),
    slope_se = na_unless(est$slope_se, est$computed),
    intercept_se = na_unless(est$intercept_se, est$computed), stringsAsFactors = FALSE)
  rep <- raw$replicates
  ran <- rep$status == "ran"
  replicates <- data.frame(
    left_out = rep$left_out, item = rep$item, method = method_codes[rep$method],
    status = rep$status, slope = na_unless(rep$slope, ran),
    intercept = na_unless(rep$intercept, ran), reason = na_unless(rep$reason, !ran),
    stringsAsFactors = FALSE)
  structure(list(available = raw$available,
                 reason = if (raw$available) NA_character_ else raw$reason,
                 n_common = fit$n_common,
                 estimates = chosen_rows(estimates, fit),
                 replicates = chosen_rows(replicates, fit)),
            class = "qz_jackknife")
}

qz_drift <- function(fit, method = c("SL", "HB", "MM", "MS"), z = 1.645, rmsd = 0.1,
                     drop_flagged = FALSE, jobs = 1L) {
  fit_check(fit)
  method <- method_choice(method[1L], "method")
  limit_check(z, "z")
  limit_check(rmsd, "rmsd")
  flag(drop_flagged, "drop_flagged")
  raw <- .qz_drift(fit$forms, engine_settings(fit$settings), method, z, rmsd, drop_flagged,
                   thread_count(jobs))
  rounds <- lapply(raw$rounds, drift_round_frame)
  slot <- match(method, method_codes)
  coefficients <- data.frame(
    round = seq_along(raw$rounds),
    n_items = vapply(raw$rounds, function(r) length(r$items$index), 0L),
    slope = vapply(raw$rounds, function(r) round_coefficient(r$link$methods, "slope", slot), 0.0),
    intercept = vapply(raw$rounds, function(r) {
      round_coefficient(r$link$methods, "intercept", slot)
    }, 0.0))
  structure(list(ran = raw$ran, reason = if (nzchar(raw$reason)) raw$reason else NA_character_,
                 method = method, z = z, rmsd = rmsd, drop_flagged = drop_flagged,
                 items = if (length(rounds) > 0L) rounds[[1L]] else NULL,
                 rounds = rounds, coefficients = coefficients,
                 dropped = fit$forms$old_name[raw$dropped],
                 rmsd_points = lapply(raw$rounds, function(r) point_frame(r$rmsd_points))),
            class = "qz_drift")
}

fit_check <- function(fit) {
  if (!inherits(fit, "qz_link")) input_stop("fit", "fit must be the result of qz_link()")
}

thread_count <- function(jobs) {
  if (!is.numeric(jobs) || length(jobs) != 1L || !is.finite(jobs) || jobs != round(jobs) ||
      jobs < 1L || jobs > max_jobs) {
    input_stop("jobs", "jobs must be a whole number from 1 to %d", max_jobs)
  }
  as.integer(jobs)
}

limit_check <- function(value, arg) {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value) || value <= 0) {
    input_stop(arg, "%s must be one positive finite number", arg)
  }
}

# The rows of `rows` whose method the fit reports, in the fit's order.
chosen_rows <- function(rows, fit) {
  kept <- unlist(lapply(fit$methods$method, function(code) which(rows$method == code)))
  rows <- rows[kept, , drop = FALSE]
  rownames(rows) <- NULL
  rows
}

# The slope or intercept of method `slot` in one round's link; NA when it did not run there.
round_coefficient <- function(methods, field, slot) {
  if (methods$status[slot] != "ran") return(NA_real_)
  methods[[field]][slot]
}

drift_round_frame <- function(round) {
  items <- round$items
  data.frame(index = items$index, name = items$name, model = items$model,
             categories = items$categories, carried_a = items$carried_a,
             carried_b = items$carried_b, b_difference = items$b_difference, b_z = items$b_z,
             log_a_ratio = items$log_a_ratio, a_z = items$a_z, rmsd = items$rmsd,
             flagged_b = items$flagged_b, flagged_a = items$flagged_a,
             flagged_rmsd = items$flagged_rmsd,
             flagged = items$flagged,
             stringsAsFactors = FALSE)
}

print.qz_jackknife <- function(x, digits = 7L, ...) {
  if (!x$available) {
    cat(sprintf("Jackknife not available: %s\n", x$reason))
    return(invisible(x))
  }
  cat(sprintf("Delete-one-item jackknife over %d common items\n\n", x$n_common))
  print(x$estimates[, c("label", "slope_se", "intercept_se", "used", "failed")], digits = digits,
        row.names = FALSE)
  for (i in which(!x$estimates$computed)) {
    cat(sprintf("%s: %s\n", x$estimates$label[i], x$estimates$reason[i]))
  }
  invisible(x)
}

summary.qz_jackknife <- function(object, ...) {
  structure(list(jackknife = object), class = "summary.qz_jackknife")
}

print.summary.qz_jackknife <- function(x, digits = 7L, ...) {
  jackknife <- x$jackknife
  print(jackknife, digits = digits)
  if (jackknife$available) {
    cat("\nReplicates (slope and intercept with each common item left out):\n")
    print(jackknife$replicates, digits = digits, row.names = FALSE)
  }
  invisible(x)
}

# The whole input's coefficients of each method beside their jackknife standard errors.
coef.qz_jackknife <- function(object, ...) {
  rows <- object$estimates
  matrix(c(rows$slope, rows$intercept, rows$slope_se, rows$intercept_se), ncol = 4L,
         dimnames = list(rows$method, c("slope", "intercept", "slope_se", "intercept_se")))
}

as.data.frame.qz_jackknife <- function(x, row.names = NULL, optional = FALSE, ...) {
  rows <- x$estimates
  if (!is.null(row.names)) rownames(rows) <- row.names
  rows
}

print.qz_drift <- function(x, digits = 4L, ...) {
  cat(sprintf("Drift screen by %s: flagged when |z| > %s or RMSD > %s\n",
              method_labels[[x$method]], format(x$z), format(x$rmsd)))
  if (!x$ran) {
    cat(sprintf("Not run: %s\n", x$reason))
    return(invisible(x))
  }
  print(x$items[, c("name", "b_difference", "b_z", "log_a_ratio", "a_z", "rmsd", "flagged")],
        digits = digits, row.names = FALSE)
  if (x$drop_flagged) {
    cat(sprintf("\nDropped: %s\n",
                if (length(x$dropped) > 0L) paste(x$dropped, collapse = ", ") else "none"))
    print(x$coefficients, digits = 7L, row.names = FALSE)
  }
  if (!is.na(x$reason)) cat(x$reason, "\n", sep = "")
  invisible(x)
}

summary.qz_drift <- function(object, ...) {
  structure(list(drift = object), class = "summary.qz_drift")
}

print.summary.qz_drift <- function(x, digits = 4L, ...) {
  drift <- x$drift
  print(drift, digits = digits)
  if (drift$ran && length(drift$rounds) > 1L) {
    for (r in seq_along(drift$rounds)[-1L]) {
      cat(sprintf("\nRound %d:\n", r))
      print(drift$rounds[[r]][, c("name", "b_z", "a_z", "rmsd", "flagged")], digits = digits,
            row.names = FALSE)
    }
  }
  invisible(x)
}

# The method's slope and intercept of the last round: after the drops, or the fit's own.
coef.qz_drift <- function(object, ...) {
  rounds <- object$coefficients
  last <- nrow(rounds)
  if (last == 0L) return(c(slope = NA_real_, intercept = NA_real_))
  c(slope = rounds$slope[last], intercept = rounds$intercept[last])
}

as.data.frame.qz_drift <- function(x, row.names = NULL, optional = FALSE, ...) {
  rows <- x$items
  if (!is.null(rows) && !is.null(row.names)) rownames(rows) <- row.names
  rows
}

# qzlink's bound of --starts.
max_starts <- 10000L

# The multi-start check of the fit's characteristic-curve methods (qzlink --starts).
qz_starts <- function(fit, starts = 16L, jobs = 1L) {
  fit_check(fit)
  if (!is.numeric(starts) || length(starts) != 1L || !is.finite(starts) ||
      starts != round(starts) || starts < 1L || starts > max_starts) {
    input_stop("starts", "starts must be a whole number from 1 to %d", max_starts)
  }
  raw <- .qz_starts(fit$forms, engine_settings(fit$settings), as.integer(starts),
                    thread_count(jobs))
  s <- raw$methods
  methods <- data.frame(
    method = method_codes[s$method], label = unname(method_labels[method_codes[s$method]]),
    checked = s$checked, all_agree = na_unless(s$all_agree, s$checked),
    failed = na_unless(s$failed, s$checked),
    classic_criterion = na_unless(s$classic_criterion, s$checked),
    lowest_criterion = na_unless(s$lowest_criterion, s$checked),
    lowest_start = na_unless(s$lowest_start, s$lowest_start > 0L),
    warns = s$warns, stringsAsFactors = FALSE)
  f <- raw$fits
  ran <- f$status == "ran"
  fits <- data.frame(
    method = method_codes[f$method], start = f$start, start_slope = f$start_slope,
    start_intercept = f$start_intercept, status = f$status, slope = na_unless(f$slope, ran),
    intercept = na_unless(f$intercept, ran), criterion = na_unless(f$criterion, ran),
    same_solution = na_unless(f$same_solution, ran),
    lower_criterion = na_unless(f$lower_criterion, ran), reason = na_unless(f$reason, !ran),
    stringsAsFactors = FALSE)
  methods <- chosen_rows(methods, fit)
  fits <- chosen_rows(fits, fit)
  best <- lowest_solutions(methods, fits, fit$methods)
  methods$slope <- best$slope
  methods$intercept <- best$intercept
  structure(list(starts = as.integer(starts), methods = methods, fits = fits),
            class = "qz_starts")
}

# Each method's solution of lowest criterion: the start that went lowest below the reported
# criterion, else the reported solution; NA where the method was not checked.
lowest_solutions <- function(methods, fits, reported) {
  one <- function(i) {
    code <- methods$method[i]
    if (!methods$checked[i]) return(c(NA_real_, NA_real_))
    if (is.na(methods$lowest_start[i])) {
      row <- reported[reported$method == code, ]
    } else {
      row <- fits[fits$method == code & fits$start == methods$lowest_start[i], ]
    }
    c(row$slope, row$intercept)
  }
  solutions <- vapply(seq_len(nrow(methods)), one, c(0.0, 0.0))
  list(slope = solutions[1L, ], intercept = solutions[2L, ])
}

# The solution of lowest criterion of each checked method.
coef.qz_starts <- function(object, ...) {
  rows <- object$methods
  matrix(c(rows$slope, rows$intercept), ncol = 2L,
         dimnames = list(rows$method, c("slope", "intercept")))
}

print.qz_starts <- function(x, digits = 7L, ...) {
  cat(sprintf("Multi-start check: %d starts around Mean/Mean and Mean/Sigma\n\n", x$starts))
  rows <- x$methods
  if (nrow(rows) == 0L) {
    cat("No characteristic-curve method among the fit's methods\n")
    return(invisible(x))
  }
  print(rows[, c("label", "checked", "all_agree", "failed", "classic_criterion",
                 "lowest_criterion")], digits = digits, row.names = FALSE)
  for (i in seq_len(nrow(rows))) {
    if (!rows$checked[i]) {
      cat(sprintf("%s: not checked, the method did not run\n", rows$label[i]))
    } else if (rows$warns[i]) {
      cat(sprintf("%s: %s\n", rows$label[i], starts_warning(x, rows[i, ], digits)))
    }
  }
  invisible(x)
}

# What a method's starts found that the reported solution does not show.
starts_warning <- function(x, row, digits) {
  parts <- character()
  if (!is.na(row$lowest_start)) {
    fits <- x$fits[x$fits$method == row$method, ]
    lowest <- fits[fits$start == row$lowest_start, ]
    parts <- sprintf(paste("the start at slope %s, intercept %s reached a lower criterion %s",
                           "(slope %s, intercept %s) than the classic start's %s"),
                     format(lowest$start_slope, digits = digits),
                     format(lowest$start_intercept, digits = digits),
                     format(lowest$criterion, digits = digits),
                     format(lowest$slope, digits = digits),
                     format(lowest$intercept, digits = digits),
                     format(row$classic_criterion, digits = digits))
  }
  if (row$failed > 0L) {
    parts <- c(parts, sprintf("%d of %d starts failed", row$failed, x$starts))
  }
  paste(c(parts, "the reported solution is the classic start's"), collapse = "; ")
}

summary.qz_starts <- function(object, ...) {
  structure(list(starts = object), class = "summary.qz_starts")
}

print.summary.qz_starts <- function(x, digits = 7L, ...) {
  starts <- x$starts
  print(starts, digits = digits)
  if (nrow(starts$fits) > 0L) {
    cat("\nFits from each start:\n")
    print(starts$fits[, c("method", "start", "start_slope", "start_intercept", "status", "slope",
                          "intercept", "criterion", "same_solution")],
          digits = digits, row.names = FALSE)
  }
  invisible(x)
}

as.data.frame.qz_starts <- function(x, row.names = NULL, optional = FALSE, ...) {
  rows <- x$methods
  if (!is.null(row.names)) rownames(rows) <- row.names
  rows
}
