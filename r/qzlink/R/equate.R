# qz_equate(): the new form's number-correct scores converted to the old form's by true-score and
# observed-score equating, with one method's linking coefficients, by the modern layer's equating.

qz_equate <- function(fit, old_form = NULL, method = c("SL", "HB", "MM", "MS"),
                      type = c("both", "tse", "ose"), synthetic = 0.5, jobs = 1L) {
  fit_check(fit)
  method <- method_choice(method[1L], "method")
  type <- one_of(type, "type")
  if (!is.numeric(synthetic) || length(synthetic) != 1L || is.na(synthetic) ||
      synthetic < 0 || synthetic > 1) {
    input_stop("synthetic", "synthetic must be one number from 0 to 1")
  }
  from_file <- is.character(old_form) && length(old_form) == 1L && !is.na(old_form)
  from_tables <- !is.null(fit$forms$old_table)
  if (is.null(old_form) && !from_tables) {
    input_stop("old_form", "old_form is missing: give the old form's items or its file")
  }
  # A fit of item tables equates to its whole old table unless old_form is given; an old form of
  # several models is read by the table reader, as qz_link reads tables.
  old_items <- if (from_file || is.null(old_form)) {
    list()
  } else if (table_shaped(old_form)) {
    list(table = table_of(old_form, "old_form"))
  } else {
    item_columns(old_form, "old_form")
  }
  raw <- .qz_equate(fit$forms, engine_settings(fit$settings),
                    if (from_file) path.expand(old_form) else NULL, old_items, method,
                    type != "ose", type != "tse", as.double(synthetic), thread_count(jobs))
  if (!is.null(raw$table_problems)) {
    signal_table_problems(raw$table_problems, list(old_form = "old_form"),
                          list(old_form = old_items$table$header))
  }
  signal_old_form_problems(problem_frame(raw$problems), if (from_file) old_form else NULL)
  if (!raw$ok) {
    at_fault <- equating_argument(raw$error, method)
    input_stop(at_fault, "%s: %s", at_fault, raw$error)
  }
  equating_result(raw, method, type, synthetic)
}

# The argument an equating failure of the engine concerns, by what its message names: the method
# whose coefficients are missing ("Haebara did not run (...)", "... failed (...)"), the old form
# (its items, or the link items it lacks), or else the fit (its new form, its groups, its
# coefficients).
equating_argument <- function(error, method) {
  label <- method_labels[[method]]
  if (startsWith(error, paste(label, "did not run")) || startsWith(error, paste(label, "failed"))) {
    return("method")
  }
  if (grepl("old form", error, fixed = TRUE)) return("old_form")
  "fit"
}

# The old form's problems as R conditions naming old_form: the first error stops (a
# qz_input_error, with the file and the line when the old form is the file `path`), every warning
# is given (a qz_input_warning).
signal_old_form_problems <- function(problems, path) {
  errors <- which(problems$severity == "error")
  if (length(errors) > 0L) {
    first <- errors[1L]
    stop(input_condition("error", "old_form", path, problems$line[first],
                         problems$message[first], problems))
  }
  for (i in which(problems$severity == "warning")) {
    if (is.null(path)) {
      warning(argument_condition("warning", "old_form",
                                 sprintf("old_form: %s", problems$message[i])))
    } else {
      warning(input_condition("warning", "old_form", path, problems$line[i], problems$message[i],
                              problems))
    }
  }
}

equating_result <- function(raw, method, type, synthetic) {
  rows <- raw$conversion
  true_score <- type != "ose"
  observed <- type != "tse"
  conversion <- data.frame(
    score = rows$score, rule = na_unless(rows$rule, rep(true_score, length(rows$score))),
    theta = rows$theta,
    true_score = na_unless(rows$true_score, rep(true_score, length(rows$score))),
    true_score_rounded = na_unless(rows$true_score_rounded, rep(true_score, length(rows$score))),
    observed_score = na_unless(rows$observed_score, rep(observed, length(rows$score))),
    observed_score_rounded = na_unless(rows$observed_score_rounded,
                                       rep(observed, length(rows$score))),
    stringsAsFactors = FALSE)
  groups <- data.frame(group = c("new", "old"),
                       points = c(raw$new_group$points, raw$old_group$points),
                       n_points = c(raw$new_group$n_points, raw$old_group$n_points),
                       stringsAsFactors = FALSE)
  structure(list(method = method, type = type, synthetic = synthetic, slope = raw$slope,
                 intercept = raw$intercept, n_new = raw$n_new, n_old = raw$n_old,
                 conversion = conversion, groups = if (observed) groups else NULL,
                 distributions = if (observed) {
                   list(new = data.frame(score = seq_along(raw$new_distribution) - 1L,
                                         probability = raw$new_distribution),
                        old = data.frame(score = seq_along(raw$old_distribution) - 1L,
                                         probability = raw$old_distribution))
                 }),
            class = "qz_equate")
}

coef.qz_equate <- function(object, ...) {
  c(slope = object$slope, intercept = object$intercept)
}

as.data.frame.qz_equate <- function(x, row.names = NULL, optional = FALSE, ...) {
  rows <- x$conversion
  if (!is.null(row.names)) rownames(rows) <- row.names
  rows
}

print.qz_equate <- function(x, digits = 7L, ...) {
  kind <- c(both = "true-score and observed-score", tse = "true-score",
            ose = "observed-score")[[x$type]]
  cat(sprintf("Equating (%s) of a %d-item new form to a %d-item old form\n", kind, x$n_new,
              x$n_old))
  cat(sprintf("Linking: %s, slope %s, intercept %s\n", method_labels[[x$method]],
              format(x$slope, digits = digits), format(x$intercept, digits = digits)))
  if (!is.null(x$groups)) {
    cat(sprintf("Synthetic population: new group weight %s (%d points, %s), old group %d points (%s)\n",
                format(x$synthetic), x$groups$n_points[1L], x$groups$points[1L],
                x$groups$n_points[2L], x$groups$points[2L]))
  }
  cat("\n")
  shown <- x$conversion[, vapply(x$conversion, function(column) !all(is.na(column)), TRUE),
                        drop = FALSE]
  print(shown, digits = digits, row.names = FALSE)
  invisible(x)
}

summary.qz_equate <- function(object, ...) {
  structure(list(equating = object), class = "summary.qz_equate")
}

print.summary.qz_equate <- function(x, digits = 7L, ...) {
  equating <- x$equating
  print(equating, digits = digits)
  if (!is.null(equating$distributions)) {
    cat("\nScore distributions in the synthetic population:\n")
    both <- merge(equating$distributions$new, equating$distributions$old, by = "score",
                  all = TRUE, suffixes = c("_new", "_old"))
    print(both, digits = digits, row.names = FALSE)
  }
  invisible(x)
}
