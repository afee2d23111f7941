# Checks the data frames a user hands in and turns them into the plain columns the glue takes.
# Every failure stops with a qz_input_error that names the argument and the column or item at
# fault, so nothing malformed ever reaches the engine.

item_parameter_columns <- c("a", "b", "c")

# A condition of class qz_input_error or qz_input_warning (`severity`) about the argument `arg`
# (its name, or the names of the arguments that conflict) with `message` and no call: the message
# says it all.
argument_condition <- function(severity, arg, message) {
  structure(class = c(paste0("qz_input_", severity), severity, "condition"),
            list(message = message, call = NULL, argument = arg))
}

# Stops with a qz_input_error about the argument `arg`; `message` is sprintf-formatted.
input_stop <- function(arg, message, ...) {
  stop(argument_condition("error", arg, sprintf(message, ...)))
}

# The value of the argument `arg` of the calling function matched against the choices its
# default lists, as match.arg() matches it (the default itself stands for its first choice, a
# value may be abbreviated); stops with a qz_input_error naming `arg` otherwise.
one_of <- function(value, arg) {
  choices <- eval(formals(sys.function(sys.parent()))[[arg]])
  if (identical(value, choices)) return(choices[1L])
  if (is.character(value) && length(value) == 1L && !is.na(value)) {
    hit <- pmatch(value, choices)
    if (!is.na(hit)) return(choices[hit])
  }
  input_stop(arg, "%s must be one of %s", arg, paste0("\"", choices, "\"", collapse = ", "))
}

# The name, a, b, c columns of an item data frame, names as character and parameters as double.
# `unique_names`: whether a name may appear once only (the linked forms) or many times.
item_columns <- function(items, arg, unique_names = TRUE) {
  if (!is.data.frame(items)) {
    input_stop(arg, "%s must be a data frame with columns name, a, b and c", arg)
  }
  absent <- setdiff(c("name", item_parameter_columns), names(items))
  if (length(absent) > 0L) {
    input_stop(arg, "%s has no column %s", arg, paste0("'", absent, "'", collapse = ", "))
  }
  if (nrow(items) == 0L) input_stop(arg, "%s has no rows", arg)
  name <- items[["name"]]
  if (is.factor(name)) name <- as.character(name)
  if (!is.character(name)) {
    input_stop(arg, "column 'name' of %s must be character, not %s", arg, class(name)[1L])
  }
  unnamed <- which(is.na(name) | name == "")
  if (length(unnamed) > 0L) input_stop(arg, "%s: row %d has no item name", arg, unnamed[1L])
  if (unique_names && anyDuplicated(name) > 0L) {
    twice <- name[anyDuplicated(name)]
    input_stop(arg, "%s: item '%s' appears more than once (rows %s)", arg, twice,
               paste(which(name == twice), collapse = ", "))
  }
  columns <- list(name = name)
  for (column in item_parameter_columns) {
    columns[[column]] <- parameter_column(items[[column]], column, arg, name)
  }
  columns
}

# One parameter column as double; stops on a non-numeric column or an NA, naming the item.
parameter_column <- function(values, column, arg, name) {
  if (!is.numeric(values)) {
    input_stop(arg, "column '%s' of %s must be numeric, not %s", column, arg, class(values)[1L])
  }
  missing_value <- which(is.na(values))
  if (length(missing_value) > 0L) {
    input_stop(arg, "%s: parameter %s of item '%s' is NA", arg, column, name[missing_value[1L]])
  }
  as.double(values)
}

# The ranges the engine's readers hold a 3PL item to (a finite a above 0, a finite b, 0 <= c < 1):
# an item outside them is refused, naming it and its row, as qzlink refuses it with its line.
range_check <- function(columns, arg) {
  bad <- list(a = !(is.finite(columns$a) & columns$a > 0), b = !is.finite(columns$b),
              c = !(columns$c >= 0 & columns$c < 1))
  rule <- c(a = "a must be a finite number above 0", b = "b must be a finite number",
            c = "c must be at least 0 and below 1")
  for (column in names(bad)) {
    row <- which(bad[[column]])
    if (length(row) == 0L) next
    input_stop(arg, "%s: row %d: the item '%s' has %s = %s: %s", arg, row[1L],
               columns$name[row[1L]], column, format(columns[[column]][row[1L]]), rule[[column]])
  }
}

# The points and weights of an ability distribution: NULL (absent), a numeric vector of points, or
# a data frame with a 'theta' column and an optional 'weight' column. Weights NULL when unweighted.
theta_columns <- function(thetas, arg) {
  if (is.null(thetas)) return(list(theta = NULL, weight = NULL))
  if (is.numeric(thetas) && is.null(dim(thetas))) thetas <- data.frame(theta = thetas)
  if (!is.data.frame(thetas)) {
    input_stop(arg, "%s must be NULL, a numeric vector or a data frame with a column 'theta'",
               arg)
  }
  if (!"theta" %in% names(thetas)) input_stop(arg, "%s has no column 'theta'", arg)
  if (nrow(thetas) == 0L) input_stop(arg, "%s has no rows", arg)
  list(theta = ability_column(thetas[["theta"]], "theta", arg),
       weight = if (is.null(thetas[["weight"]])) NULL
                else ability_column(thetas[["weight"]], "weight", arg))
}

ability_column <- function(values, column, arg) {
  if (!is.numeric(values)) {
    input_stop(arg, "column '%s' of %s must be numeric, not %s", column, arg, class(values)[1L])
  }
  missing_value <- which(is.na(values))
  if (length(missing_value) > 0L) {
    input_stop(arg, "%s: %s in row %d is NA", arg, column, missing_value[1L])
  }
  as.double(values)
}

# Items as a data frame from the glue's columns.
item_frame <- function(columns) {
  data.frame(name = columns$name, a = columns$a, b = columns$b, c = columns$c,
             stringsAsFactors = FALSE)
}

# An ability distribution as a data frame (a 'weight' column only when weighted), or NULL.
theta_frame <- function(columns) {
  if (is.null(columns)) return(NULL)
  if (is.null(columns$weight)) return(data.frame(theta = columns$theta))
  data.frame(theta = columns$theta, weight = columns$weight)
}

# The problems of a reading as a data frame: line, severity, message.
problem_frame <- function(columns) {
  data.frame(line = columns$line, severity = columns$severity, message = columns$message,
             stringsAsFactors = FALSE)
}
