# The methods of a qz_link result: print, summary, coef and as.data.frame. They only select and
# format what the engine computed.

coef.qz_link <- function(object, ...) {
  rows <- object$methods
  matrix(c(rows$slope, rows$intercept), ncol = 2L,
         dimnames = list(rows$method, c("slope", "intercept")))
}

as.data.frame.qz_link <- function(x, row.names = NULL, optional = FALSE, ...) {
  rows <- x$methods
  if (!is.null(row.names)) rownames(rows) <- row.names
  rows
}

print.qz_link <- function(x, digits = 7L, ...) {
  s <- x$settings
  cat(sprintf("IRT scale linking of %d common items (D = %s, sd divisor %s)\n", x$n_common,
              format(s$D), s$sd))
  cat("theta_old = slope * theta_new + intercept\n\n")
  rows <- x$methods
  shown <- data.frame(method = rows$label, status = rows$status, slope = rows$slope,
                      intercept = rows$intercept, stringsAsFactors = FALSE)
  print(shown, digits = digits, row.names = FALSE)
  print_reasons(rows)
  invisible(x)
}

print_reasons <- function(rows) {
  for (i in which(rows$status != "ran")) {
    cat(sprintf("%s %s: %s\n", rows$label[i], status_phrase(rows$status[i]), rows$reason[i]))
  }
}

# "did not run" or "failed", for a status other than "ran".
status_phrase <- function(status) {
  if (status == "not_run") "did not run" else status
}

summary.qz_link <- function(object, ...) {
  structure(list(n_common = object$n_common, settings = object$settings,
                 common_models = object$common_models, moments = object$moments, methods = object$methods,
                 warnings = object$warnings),
            class = "summary.qz_link")
}

print.summary.qz_link <- function(x, digits = 7L, ...) {
  s <- x$settings
  cat(sprintf("IRT scale linking of %d common items\n", x$n_common))
  cat(sprintf(paste0("Settings: D = %s, sd divisor %s, Haebara direction %s, ",
                     "Stocking-Lord direction %s, weights %s, %s\n"),
              format(s$D), s$sd, s$direction, s$sl_direction, s$weights,
              if (s$classic_points) "classic points only"
              else sprintf("default quadrature of %d points", s$quadrature)))
  cat("\nCommon items by model:\n")
  print(x$common_models, row.names = FALSE)
  cat("\nItem parameter moments of the common items:\n")
  print(x$moments, digits = digits, row.names = FALSE)
  cat("\nMethods:\n")
  rows <- x$methods
  print(rows[, c("label", "status", "slope", "intercept", "points", "n_points", "direction",
                 "criterion", "iterations")], digits = digits, row.names = FALSE)
  print_reasons(rows)
  if (nrow(x$warnings) > 0L) {
    cat("\nWarnings:\n")
    cat(sprintf("  line %d: %s\n", x$warnings$line, x$warnings$message), sep = "")
  }
  invisible(x)
}
