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

# qz_read_items(): one form's file into a data frame (see table_item_frame), through qzlink's
# readers: an item table, the CSV of the mirt route or a calibration program's parameter file
# (`format`; NULL: by the file's name), the models it does not name from the model map file
# `model_map`, its slopes on `source_D` (NULL: the format's default) put on `D`. What the reading
# assumed is the frame's attribute "source", unless it read a plain table on D that named every
# model (nothing assumed). The readers' problems become R conditions carrying
# the file, the line and the column.
qz_read_items <- function(path, model_map = NULL, format = NULL, source_D = NULL, D = 1.7) {
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    input_stop("path", "path must be a single file name")
  }
  if (!is.null(model_map) &&
      (!is.character(model_map) || length(model_map) != 1L || is.na(model_map))) {
    input_stop("model_map", "model_map must be NULL or a single file name")
  }
  formats <- c("table", "mirt", "bilog", "parscale", "flexmirt", "irtpro", "icl")
  if (!is.null(format) && (!is.character(format) || length(format) != 1L ||
                           is.na(format) || !(format %in% formats))) {
    input_stop("format", "format must be NULL or one of %s", paste(formats, collapse = ", "))
  }
  for (argument in c("source_D", "D")) {
    value <- get(argument)
    if (is.null(value) && argument == "source_D") next
    if (!is.numeric(value) || length(value) != 1L || !is.finite(value) || value <= 0) {
      input_stop(argument, "%s must be a single finite number above 0", argument)
    }
  }
  map_path <- if (is.null(model_map)) NULL else path.expand(model_map)
  read <- .qz_read_items(path.expand(path), map_path, format,
                         if (is.null(source_D)) NULL else as.double(source_D), as.double(D))
  arguments <- list("path")
  names(arguments) <- path.expand(path)
  if (!is.null(map_path)) arguments[[map_path]] <- "model_map"
  signal_table_problems(read$problems, arguments)
  items <- table_item_frame(read$items)
  # A plain table on the run's D assumed nothing: its frame is the frame of its items alone.
  source <- read$source
  if (source$format != "table" || source$source_D_given || length(source$assumptions) > 0L) {
    attr(items, "source") <- source
  }
  items
}
