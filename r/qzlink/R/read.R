# qz_read(): the sectioned input file into data frames, through the same reader as qzlink. The
# reader's errors and warnings become R conditions that carry the file and the line.

qz_read <- function(path) {
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    input_stop("path", "path must be a single file name")
  }
  read <- .qz_read_input(path.expand(path))
  problems <- problem_frame(read$problems)
  if (!read$ok) {
    first <- which(problems$severity == "error")[1L]
    stop(input_condition("error", "path", path, problems$line[first], problems$message[first],
                         problems))
  }
  for (i in which(problems$severity == "warning")) {
    warning(input_condition("warning", "path", path, problems$line[i], problems$message[i],
                            problems))
  }
  structure(list(new_items = item_frame(read$new_items),
                 old_items = item_frame(read$old_items),
                 theta_new = theta_frame(read$theta_new),
                 theta_old = theta_frame(read$theta_old),
                 path = path,
                 problems = problems),
            class = "qz_input")
}

# A condition of class qz_input_error or qz_input_warning about the file `file` the argument `arg`
# names, whose message reads FILE:LINE: message (FILE: message when the problem concerns the file
# as a whole); it carries argument, file, line and every problem found.
input_condition <- function(severity, arg, file, line, message, problems) {
  where <- if (line > 0L) sprintf("%s:%d: ", file, line) else sprintf("%s: ", file)
  condition <- argument_condition(severity, arg, paste0(where, message))
  condition$file <- file
  condition$line <- line
  condition$problems <- problems
  condition
}

print.qz_input <- function(x, ...) {
  cat(sprintf("Linking input %s: %d new-form items, %d link items\n", x$path,
              nrow(x$new_items), nrow(x$old_items)))
  for (side in c("theta_new", "theta_old")) {
    thetas <- x[[side]]
    cat(sprintf("  %s: %s\n", side,
                if (is.null(thetas)) "absent"
                else sprintf("%d points%s", nrow(thetas),
                             if (is.null(thetas$weight)) "" else " with weights")))
  }
  invisible(x)
}
