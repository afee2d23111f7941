# Item tables from R: a data frame or matrix in the shape of an item table (a model or itemtype
# column, b1, b2, ... columns, or an estimation package's coefficient matrix) is handed to the
# glue cell by cell, which writes it as CSV text and reads it with qzlink's item table reader.
# So the rules of the table (columns, models, values) are the reader's alone; this file only
# shapes R objects into cells and the reader's problems into R conditions with the row and the
# column at fault.

# TRUE for items that go through the item table reader: a matrix, or a data frame with a model,
# itemtype or b1, b2, ... column (any case). A data frame of name, a, b and c alone is read as
# 3PL items, as qz_link() always has.
table_shaped <- function(items) {
  is.matrix(items) ||
    (is.data.frame(items) && any(grepl("^(model|itemtype|b[0-9]+)$", tolower(names(items)))))
}

# The header and the columns of the table `items` (argument `arg`) for the glue, with the item
# types `itemtype` (argument `itemtype_arg`, NULL for none) as a column 'itemtype'. A matrix's row
# names, and a data frame's when it has no item or name column and its row names are not
# 1, 2, ..., become the first column with an empty header, which the reader takes as the names.
table_of <- function(items, arg, itemtype = NULL, itemtype_arg = NULL) {
  if (is.matrix(items)) {
    if (is.null(colnames(items))) input_stop(arg, "%s: the matrix has no column names", arg)
    header <- colnames(items)
    columns <- lapply(seq_len(ncol(items)), function(j) unname(items[, j]))
    names_given <- rownames(items)
  } else if (is.data.frame(items)) {
    header <- names(items)
    columns <- lapply(unname(as.list(items)), function(column) {
      if (is.factor(column)) as.character(column) else column
    })
    named <- any(tolower(header) %in% c("item", "name"))
    names_given <- if (!named && .row_names_info(items) > 0L) rownames(items) else NULL
  } else {
    input_stop(arg, "%s must be a data frame or a matrix of item parameters", arg)
  }
  for (j in seq_along(columns)) {
    if (!is.atomic(columns[[j]]) || !(is.character(columns[[j]]) || is.numeric(columns[[j]]) ||
                                      is.logical(columns[[j]]))) {
      input_stop(arg, "column '%s' of %s must be numeric or character, not %s", header[j], arg,
                 class(columns[[j]])[1L])
    }
  }
  if (!is.null(names_given)) {
    header <- c("", header)
    columns <- c(list(names_given), columns)
  }
  if (!is.null(itemtype)) {
    rows <- if (length(columns) > 0L) length(columns[[1L]]) else 0L
    if (!is.character(itemtype) || length(itemtype) != rows) {
      input_stop(itemtype_arg, "%s must be a character vector of one item type per row of %s",
                 itemtype_arg, arg)
    }
    header <- c(header, "itemtype")
    columns <- c(columns, list(unname(itemtype)))
  }
  list(header = header, columns = columns)
}

# The ability points `thetas` (argument `arg`) as a table of theta and weight for the glue's
# ability reader; NULL when absent.
points_table_of <- function(thetas, arg) {
  columns <- theta_columns(thetas, arg)
  if (is.null(columns$theta)) return(NULL)
  if (is.null(columns$weight)) return(list(header = "theta", columns = list(columns$theta)))
  list(header = c("theta", "weight"), columns = list(columns$theta, columns$weight))
}

# The common items `anchor` as a table for the glue's anchor reader: NULL (none), a character
# vector of names both forms share, or a data frame of new_name and old_name (an empty or NA
# old_name: the same name on both forms).
anchor_table_of <- function(anchor) {
  if (is.null(anchor)) return(NULL)
  if (is.character(anchor) && is.null(dim(anchor))) {
    return(list(header = "item", columns = list(unname(anchor))))
  }
  if (!is.data.frame(anchor) || !all(c("new_name", "old_name") %in% names(anchor))) {
    input_stop("anchor", paste("anchor must be NULL, a character vector of item names or a data",
                               "frame with columns new_name and old_name"))
  }
  pair <- lapply(anchor[c("new_name", "old_name")], as.character)
  list(header = c("new_name", "old_name"), columns = unname(pair))
}

# The items of the glue's table columns (name, model, a, b, c, steps) as a data frame: name,
# model, a, b and c (NA for a polytomous item), then b1 .. bK for the most steps K of an item (NA
# beyond an item's own steps, and for a dichotomous item).
table_item_frame <- function(columns) {
  steps <- columns$steps
  polytomous <- lengths(steps) > 0L
  frame <- data.frame(name = columns$name, model = columns$model, a = columns$a,
                      b = ifelse(polytomous, NA_real_, columns$b),
                      c = ifelse(polytomous, NA_real_, columns$c), stringsAsFactors = FALSE)
  for (k in seq_len(max(c(0L, lengths(steps))))) {
    frame[[paste0("b", k)]] <- vapply(steps, function(s) if (k <= length(s)) s[k] else NA_real_,
                                      0.0)
  }
  frame
}

# The problems of tables read by the glue (file, line, row, severity, message) as R conditions:
# the first error stops; without one, every warning is given. `arguments` maps each file name to
# the argument the problem is about; `headers` gives each table's column names, by file name, as
# written.
signal_table_problems <- function(problems, arguments, headers = list()) {
  problems <- data.frame(problems, stringsAsFactors = FALSE)
  errors <- which(problems$severity == "error")
  if (length(errors) > 0L) stop(table_condition(problems, errors[1L], arguments, headers))
  for (i in which(problems$severity == "warning")) {
    warning(table_condition(problems, i, arguments, headers))
  }
}

# One problem (row `i` of `problems`) as a qz_input_error or qz_input_warning about its argument.
# For a table given from R the message reads "ARG: row R, column 'X': why" (no row for the column
# names or the table as a whole, no column where the reader names none), for a file
# "FILE:LINE: why" as qz_read() gives it. It carries argument, row (NA where there is none),
# column (NA where there is none; "row names" for a matrix's row names), line, file (for a file)
# and every problem found.
table_condition <- function(problems, i, arguments, headers) {
  file <- problems$file[i]
  arg <- if (is.null(arguments[[file]])) file else arguments[[file]]
  message <- problems$message[i]
  column <- NA_character_
  why <- message
  parts <- regmatches(message, regexec("^column ('([^']*)'|([0-9]+)): (.*)$", message))[[1L]]
  if (length(parts) > 0L) {
    column <- if (nzchar(parts[3L])) parts[3L] else {
      header <- headers[[file]][as.integer(parts[4L])]
      if (length(header) == 1L && !is.na(header) && header == "") "row names" else parts[2L]
    }
    why <- parts[5L]
  }
  row <- problems$row[i]
  if (is.na(row)) {
    condition <- input_condition(problems$severity[i], arg, file, problems$line[i], message,
                                 problems)
  } else {
    where <- c(if (row > 0L) sprintf("row %d", row),
               if (!is.na(column)) sprintf("column '%s'", column))
    condition <- argument_condition(
      problems$severity[i], arg,
      paste0(arg, ": ", if (length(where) > 0L) paste0(paste(where, collapse = ", "), ": "), why))
    condition$line <- problems$line[i]
    condition$problems <- problems
  }
  condition$row <- if (!is.na(row) && row > 0L) row else NA_integer_
  condition$column <- column
  condition
}
