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

# Compares every method of `fit` with qzlink's JSON, and the moments; `what` names the case.
expect_same_as_qzlink <- function(fit, json, what) {
  for (code in names(json_method_keys)) {
    key <- c("methods", json_method_keys[[code]])
    expected <- Reduce(function(node, k) node[[k]], key, json)
    row <- fit$methods[fit$methods$method == code, ]
    info <- paste(what, code)
    expect_identical(row$status, expected$status, info = info)
    if (expected$status != "ran") {
      expect_identical(row$reason, expected$reason, info = info)
      expect_true(is.na(row$slope) && is.na(row$intercept), info = info)
      next
    }
    expect_identical(row$slope, json_number(json, c(key, "slope")), info = info)
    expect_identical(row$intercept, json_number(json, c(key, "intercept")), info = info)
    if (code %in% c("SL", "HB")) {
      expect_identical(row$points, expected$points, info = info)
      expect_identical(row$n_points, as.integer(expected$point_count), info = info)
      expect_identical(row$direction, expected$direction, info = info)
      expect_identical(row$criterion, json_number(json, c(key, "criterion")), info = info)
      expect_identical(row$iterations, as.integer(expected$iterations), info = info)
    }
  }
  expect_identical(fit$n_common, as.integer(json$common_items), info = what)
  for (form in c("new", "old")) {
    for (parameter in c("a", "b", "c")) {
      for (moment in c("mean", "sd")) {
        expect_identical(fit$moments[fit$moments$form == form, paste0(moment, "_", parameter)],
                         json_number(json, c("moments", form, parameter, moment)),
                         info = paste(what, form, parameter, moment))
      }
    }
  }
}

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

# Writes the data frame or matrix `items` as a CSV (or, with `separator` "\t", tab-separated)
# item table, numbers with 17 significant digits, names and words in quotes, NA as an empty cell;
# a matrix's row names go to a first column with an empty header. Returns its path.
write_table <- function(items, path = tempfile(fileext = ".csv"), separator = ",") {
  if (is.matrix(items)) {
    items <- data.frame(row.names = NULL, check.names = FALSE, stringsAsFactors = FALSE,
                        " " = rownames(items), as.data.frame(items, stringsAsFactors = FALSE))
    names(items)[1L] <- ""
  }
  cell <- function(column) {
    text <- if (is.numeric(column)) exact_text(column) else paste0("\"", column, "\"")
    ifelse(is.na(column), "", text)
  }
  rows <- do.call(paste, c(lapply(items, cell), sep = separator))
  writeLines(c(paste0("\"", names(items), "\"", collapse = separator), rows), path)
  path
}

# Writes ability points (theta, and weight) as a CSV file with a header; returns its path.
write_points <- function(thetas, path = tempfile(fileext = ".csv")) {
  columns <- intersect(c("theta", "weight"), names(thetas))
  writeLines(c(paste(columns, collapse = ","),
               do.call(paste, c(lapply(thetas[columns], exact_text), sep = ","))), path)
  path
}

# qzlink's JSON for the item tables `new_path` and `old_path` (and ability files) with `options`
# (a method that failed ends the run with status 1, after the JSON).
qzlink_tables_json <- function(new_path, old_path, options = character(), new_theta = NULL,
                               old_theta = NULL) {
  run <- run_qzlink(c("--format", "json", options, "--new", new_path, "--old", old_path,
                      if (!is.null(new_theta)) c("--new-theta", new_theta),
                      if (!is.null(old_theta)) c("--old-theta", old_theta)))
  if (length(run$stdout) == 0L) stop("qzlink failed: ", paste(run$stderr, collapse = "\n"))
  jsonlite::fromJSON(paste(run$stdout, collapse = "\n"), simplifyVector = FALSE)
}

# Compares what qz_link() adds for item tables with qzlink's JSON: the common items by model and
# the weights setting.
expect_models_as_qzlink <- function(fit, json, what) {
  models <- json$common_items_by_model
  expect_identical(fit$common_models$model, vapply(models, `[[`, "", "model"), info = what)
  expect_identical(fit$common_models$categories,
                   vapply(models, function(m) as.integer(m$categories), 0L), info = what)
  expect_identical(fit$common_models$count, vapply(models, function(m) as.integer(m$count), 0L),
                   info = what)
  expect_identical(fit$settings$weights, json$settings$weights, info = what)
}

# Two random forms of mixed models in the columns of an item table (item, model, a, b, c,
# b1 .. b4): a 3PL, 2PL, 1PL, GRM, GPCM and PCM item at least, k categories (2 to 5) for each
# polytomous one, and one item on each form only. The old form's common items are the new ones
# carried by a random slope and intercept, plus noise, in a shuffled order; 1PL and PCM items keep
# a = 1 (an empty a).
random_mixed_forms <- function() {
  models <- c("3PL", "2PL", "1PL", "GRM", "GPCM", "PCM",
              sample(c("3PL", "2PL", "GRM", "GPCM"), sample(2:6, 1), replace = TRUE))
  n <- length(models) + 1L
  models <- c(models, "3PL")
  polytomous <- models %in% c("GRM", "GPCM", "PCM")
  fixed <- models %in% c("1PL", "PCM")
  steps <- lapply(seq_len(n), function(i) {
    if (!polytomous[i]) return(numeric())
    values <- rnorm(sample(1:4, 1))
    if (models[i] == "GRM") sort(values) + seq_along(values) * 0.01 else values
  })
  frame <- function(name, model, a, b, c, steps) {
    items <- data.frame(item = name, model = model, a = a, b = b, c = c,
                        stringsAsFactors = FALSE)
    for (k in 1:4) items[[paste0("b", k)]] <- vapply(steps, function(s) s[k], 0.0)
    items
  }
  a <- ifelse(fixed, NA, exp(rnorm(n, 0, 0.3)))
  b <- ifelse(polytomous, NA, rnorm(n))
  c <- ifelse(models == "3PL", runif(n, 0, 0.3), NA)
  new_items <- frame(sprintf("X%02d", seq_len(n)), models, a, b, c, steps)
  slope <- runif(1, 0.7, 1.4)
  intercept <- runif(1, -0.6, 0.6)
  common <- sample(n - 1L)
  noise <- function(m) rnorm(m, 0, 0.05)
  old_items <- frame(new_items$item[common], models[common],
                     ifelse(fixed[common], NA, a[common] / slope * exp(noise(n - 1L))),
                     slope * b[common] + intercept + noise(n - 1L),
                     pmin(pmax(c[common] + noise(n - 1L), 0), 0.5),
                     lapply(steps[common], function(s) {
                       carried <- slope * s + intercept
                       if (length(s) > 0L) carried + noise(1) else carried
                     }))
  list(new_items = new_items, old_items = rbind(old_items, frame("OLD", "2PL", 1.1, 0.3, NA,
                                                                 list(numeric()))))
}

# Each case's call (a quoted call, evaluated in the caller's frame) stops with a qz_input_error
# naming case$argument, its message beginning with case$message and no call attached.
expect_input_errors <- function(cases, envir = parent.frame()) {
  for (case in cases) {
    e <- tryCatch(eval(case$call, envir), qz_input_error = identity)
    expect_s3_class(e, "qz_input_error")
    expect_identical(e$argument, case$argument, info = case$message)
    expect_true(startsWith(conditionMessage(e), case$message),
                info = paste(case$message, "|", conditionMessage(e)))
    expect_null(e$call, info = case$message)
  }
}
