# Shared by the tests: the shipped examples, input files written from data frames, the qzlink
# command run on them, and random forms.

example_path <- function(name) system.file("extdata", name, package = "qzlink", mustWork = TRUE)

# The qzlink executable named by QZLINK_EXECUTABLE (make r-test sets it). The comparisons skip
# where it is not set, and fail where it names no file.
qzlink_command <- function() {
  path <- Sys.getenv("QZLINK_EXECUTABLE")
  if (!nzchar(path)) skip("QZLINK_EXECUTABLE is not set")
  if (!file.exists(path)) stop("QZLINK_EXECUTABLE names no file: ", path)
  path
}

# Runs qzlink with `args`; its exit status and standard output.
run_qzlink <- function(args) {
  out <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(out, err)))
  status <- system2(qzlink_command(), shQuote(args), stdout = out, stderr = err)
  list(status = status, stdout = readLines(out, warn = FALSE), stderr = readLines(err, warn = FALSE))
}

# qzlink's JSON result for `path` with `options` (command-line words), parsed.
qzlink_json <- function(path, options = character()) {
  run <- run_qzlink(c("--format", "json", options, path))
  jsonlite::fromJSON(paste(run$stdout, collapse = "\n"), simplifyVector = FALSE)
}

# The method keys of qzlink's JSON, by method code.
json_method_keys <- c(SL = "stocking_lord", HB = "haebara", MM = "mean_mean", MS = "mean_sigma")

# A number of qzlink's JSON at `path` (keys from the top): JSON has no NaN or infinity, so qzlink
# writes null there and a note "PATH is NaN" (or +Infinity, -Infinity), which gives the value back.
json_number <- function(json, path) {
  value <- Reduce(function(node, key) node[[key]], path, json)
  if (!is.null(value)) return(value)
  prefix <- paste0(paste(path, collapse = "."), " is ")
  note <- Filter(function(n) startsWith(n, prefix), unlist(json$notes))
  if (length(note) != 1L) stop("no value and no note for ", paste(path, collapse = "."))
  c("NaN" = NaN, "+Infinity" = Inf, "-Infinity" = -Inf)[[substring(note, nchar(prefix) + 1L)]]
}

# A number as text that reads back as the same double.
exact_text <- function(x) sprintf("%.17g", x)

# Writes a sectioned input file of the given data frames; returns its path.
write_input <- function(new_items, old_items, theta_new = NULL, theta_old = NULL,
                        path = tempfile(fileext = ".txt")) {
  item_rows <- function(items) {
    sprintf("%s %s %s %s", items$name, exact_text(items$a), exact_text(items$b),
            exact_text(items$c))
  }
  theta_rows <- function(thetas) {
    if (is.null(thetas$weight)) exact_text(thetas$theta)
    else paste(exact_text(thetas$theta), exact_text(thetas$weight))
  }
  lines <- c("generated linking input", "$Item_Parameters", item_rows(new_items),
             "$Link_Item_Parameters", item_rows(old_items))
  if (!is.null(theta_new)) lines <- c(lines, "$Theta_Distribution", theta_rows(theta_new))
  if (!is.null(theta_old)) lines <- c(lines, "$Link_Theta_Distribution", theta_rows(theta_old))
  writeLines(lines, path)
  path
}

# Two random forms: `n_new` new-form items, of which `n_common` are link items whose old-form
# parameters are the new ones carried by a random slope and intercept, plus noise. The link items
# come in a shuffled order, so matching by name matters.
random_forms <- function(n_new, n_common) {
  new_items <- data.frame(name = sprintf("I%03d", seq_len(n_new)),
                          a = exp(rnorm(n_new, 0, 0.3)), b = rnorm(n_new),
                          c = runif(n_new, 0, 0.3), stringsAsFactors = FALSE)
  common <- sample(n_new, n_common)
  slope <- runif(1, 0.7, 1.4)
  intercept <- runif(1, -0.6, 0.6)
  old_items <- data.frame(name = new_items$name[common],
                          a = new_items$a[common] / slope * exp(rnorm(n_common, 0, 0.05)),
                          b = slope * new_items$b[common] + intercept + rnorm(n_common, 0, 0.1),
                          c = pmin(pmax(new_items$c[common] + rnorm(n_common, 0, 0.02), 0), 0.5),
                          stringsAsFactors = FALSE)
  list(new_items = new_items, old_items = old_items)
}

# A random ability distribution of n points: weighted (normal density weights) or not.
random_thetas <- function(n, weighted) {
  theta <- sort(rnorm(n, runif(1, -0.5, 0.5), runif(1, 0.8, 1.2)))
  if (!weighted) return(data.frame(theta = theta))
  data.frame(theta = theta, weight = dnorm(theta) / sum(dnorm(theta)))
}

# The forms of examples/forms_full.txt with the old form's items made alike and steep: the
# characteristic-curve fits drive the slope towards 0 and the line search breaks down there.
breakdown_forms <- function() {
  input <- qz_read(example_path("forms_full.txt"))
  input$old_items$a <- 8
  input$old_items$b <- 0.3
  input
}

# The rows of the $Item_Parameters section of a file (the first section), read as a data frame
# without the package.
read_item_section_of <- function(path) {
  lines <- readLines(path)
  start <- match("$Item_Parameters", lines) + 1L
  headers <- grep("^\\$", lines)
  end <- min(c(headers[headers >= start], length(lines) + 1L)) - 1L
  fields <- strsplit(trimws(lines[start:end]), "[[:space:]]+")
  data.frame(name = vapply(fields, `[`, "", 1L),
             a = as.numeric(vapply(fields, `[`, "", 2L)),
             b = as.numeric(vapply(fields, `[`, "", 3L)),
             c = as.numeric(vapply(fields, `[`, "", 4L)), stringsAsFactors = FALSE)
}

# The Stocking-Lord criterion on the old scale's points: weighted squared differences of the
# test characteristic curves, the new items carried by (slope, intercept).
plain_stocking_lord <- function(new_common, old_items, points, slope, intercept, D) {
  p3 <- function(theta, a, b, c) c + (1 - c) / (1 + exp(-D * a * (theta - b)))
  total <- 0
  for (k in seq_along(points$theta)) {
    old_curve <- sum(p3(points$theta[k], old_items$a, old_items$b, old_items$c))
    new_curve <- sum(p3(points$theta[k], new_common$a / slope, slope * new_common$b + intercept,
                        new_common$c))
    total <- total + points$weight[k] * (old_curve - new_curve)^2
  }
  total
}
