# The numbers of qzlink's golden outputs (this folder, cases.txt) against computations in base R:
# for every case the input file is read here, every method is fitted again by the formulas of
# tests/r/formulas.R (the criteria as plain sums minimised by optim and nlminb, the moment
# methods, the jackknife, the drift statistics with R's quantile(), the multi-start rings,
# true-score and observed-score equating), and the numbers the golden text, JSON or CSV shows are
# compared with it within the digits they are printed to (all but the iteration counts, which only
# the minimiser itself knows). The golden files are exact bytes that the
# C++ test compares; this script is why their numbers can be trusted. It runs no qzlink.
# Usage: Rscript verify.R   (exit status 1 and one line per disagreement when one differs)
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
golden <- dirname(script)
root <- normalizePath(file.path(golden, "..", "..", ".."))
source(file.path(root, "tests", "r", "formulas.R"))
`%||%` <- function(x, y) if (is.null(x)) y else x

failures <- character()
checked <- 0
# got and want agree within tolerance (a scalar or one per value); NA in want means "no number".
check <- function(what, got, want, tolerance) {
  got <- as.numeric(got); want <- as.numeric(want)
  if (length(got) != length(want)) {
    failures <<- c(failures, sprintf("%s: %d values, expected %d", what, length(got), length(want)))
    return(invisible())
  }
  checked <<- checked + length(got)
  missing <- is.na(got) != is.na(want)
  gap <- abs(got - want) - tolerance
  if (any(missing) || any(gap[!is.na(gap)] > 0)) {
    failures <<- c(failures, sprintf("%s: differs by %g (tolerance %g)", what,
                                     max(abs(got - want), na.rm = TRUE), max(tolerance)))
  }
}
same <- function(what, got, want) {
  checked <<- checked + 1
  if (!identical(as.character(got), as.character(want))) {
    failures <<- c(failures, sprintf("%s: '%s', expected '%s'", what, paste(got, collapse = " "),
                                     paste(want, collapse = " ")))
  }
}

# --- a small JSON reader: objects as named lists, arrays as lists, null as NA ---------------------
parse_json <- function(text) {
  chars <- strsplit(text, "")[[1]]
  pos <- 1
  skip <- function() while (pos <= length(chars) && chars[pos] %in% c(" ", "\n", "\t", "\r")) pos <<- pos + 1
  expect <- function(ch) { skip(); stopifnot(chars[pos] == ch); pos <<- pos + 1 }
  string <- function() {
    expect("\"")
    out <- character()
    while (chars[pos] != "\"") {
      if (chars[pos] == "\\") {
        pos <<- pos + 1
        escaped <- chars[pos]
        if (escaped == "u") {
          out <- c(out, intToUtf8(strtoi(paste(chars[pos + 1:4], collapse = ""), 16L)))
          pos <<- pos + 4
        } else {
          out <- c(out, switch(escaped, n = "\n", t = "\t", r = "\r", b = "\b", f = "\f", escaped))
        }
      } else {
        out <- c(out, chars[pos])
      }
      pos <<- pos + 1
    }
    pos <<- pos + 1
    paste(out, collapse = "")
  }
  value <- function() {
    skip()
    ch <- chars[pos]
    if (ch == "{") {
      pos <<- pos + 1
      out <- list()
      skip()
      if (chars[pos] == "}") { pos <<- pos + 1; return(out) }
      repeat {
        skip(); key <- string(); expect(":")
        out[key] <- list(value())
        skip()
        if (chars[pos] == ",") { pos <<- pos + 1; next }
        expect("}"); return(out)
      }
    }
    if (ch == "[") {
      pos <<- pos + 1
      out <- list()
      skip()
      if (chars[pos] == "]") { pos <<- pos + 1; return(out) }
      repeat {
        out[length(out) + 1] <- list(value())
        skip()
        if (chars[pos] == ",") { pos <<- pos + 1; next }
        expect("]"); return(out)
      }
    }
    if (ch == "\"") return(string())
    for (word in c("true", "false", "null")) {
      if (identical(paste(chars[pos:(pos + nchar(word) - 1)], collapse = ""), word)) {
        pos <<- pos + nchar(word)
        return(switch(word, true = TRUE, false = FALSE, null = NA))
      }
    }
    start <- pos
    while (pos <= length(chars) && grepl("[-+0-9.eE]", chars[pos])) pos <<- pos + 1
    as.numeric(paste(chars[start:(pos - 1)], collapse = ""))
  }
  result <- value()
  skip()
  stopifnot(pos > length(chars))
  result
}
# A field as numbers: NULL (absent) and null (NA) are NA, an empty CSV cell too.
num <- function(x) {
  if (is.null(x)) return(NA_real_)
  if (is.list(x)) x <- unlist(lapply(x, function(v) if (is.null(v)) NA else v))
  suppressWarnings(as.numeric(x))
}

# --- the inputs ----------------------------------------------------------------------------------
# A plain reading of a well-formed input: sections by their full keyword, rows split on blanks.
read_input <- function(path) {
  section <- ""
  rows <- list()
  for (line in readLines(path)) {
    if (startsWith(line, "$")) { section <- strsplit(sub("^\\$[ \t]*", "", line), "[ \t]")[[1]][1]; rows[[section]] <- list(); next }
    if (section == "") next
    rows[[section]][[length(rows[[section]]) + 1]] <- strsplit(trimws(line), "[ \t]+")[[1]]
  }
  items <- function(r) data.frame(name = sapply(r, `[`, 1), a = as.numeric(sapply(r, `[`, 2)),
                                  b = as.numeric(sapply(r, `[`, 3)), c = as.numeric(sapply(r, `[`, 4)),
                                  stringsAsFactors = FALSE)
  thetas <- function(r) {
    if (is.null(r)) return(NULL)
    t <- as.numeric(sapply(r, `[`, 1))
    if (length(r[[1]]) >= 2) list(t = t, w = as.numeric(sapply(r, `[`, 2))) else list(t = t, w = NULL)
  }
  case <- list(items = items(rows$Item_Parameters))
  if (!is.null(rows$Link_Item_Parameters)) {
    case$link <- items(rows$Link_Item_Parameters)
    case$new_common <- case$items[match(case$link$name, case$items$name), ]
  }
  case$theta_new <- thetas(rows$Theta_Distribution)
  case$theta_old <- thetas(rows$Link_Theta_Distribution)
  case
}

# The options of a case's arguments, with qzlink's defaults.
read_options <- function(args) {
  o <- list(format = "text", sd = "n", D = 1.7, direction = "symmetric", sl_direction = "old", K = 41,
            classic = FALSE, jackknife = FALSE, drift = NULL, drop = FALSE, starts = 0, transform = NULL,
            equate = NULL, old_form = NULL, method = "sl", W = 0.5)
  valued <- c("--format" = "format", "--sd" = "sd", "--D" = "D", "--direction" = "direction",
              "--sl-direction" = "sl_direction", "--quadrature" = "K", "--drift" = "drift", "--starts" = "starts",
              "--transform" = "transform", "--equate" = "equate", "--old-form" = "old_form", "--method" = "method",
              "--synthetic" = "W", "--items-out" = "items_out", "--jobs" = "jobs")
  i <- 1
  while (i <= length(args)) {
    a <- args[i]
    if (a %in% names(valued)) { o[[valued[[a]]]] <- args[i + 1]; i <- i + 2; next }
    if (a == "-o") { i <- i + 2; next }
    if (a == "--classic-points") o$classic <- TRUE
    else if (a == "--jackknife") o$jackknife <- TRUE
    else if (a == "--drop-flagged") o$drop <- TRUE
    else o$input <- a
    i <- i + 1
  }
  for (n in c("D", "K", "starts", "W")) o[[n]] <- as.numeric(o[[n]])
  o
}

# --- the reference: every method fitted here -----------------------------------------------------
codes <- c(SL = "stocking_lord", HB = "haebara", MM = "mean_mean", MS = "mean_sigma")
titles <- c(SL = "Stocking-Lord", HB = "Haebara", MM = "Mean/Mean", MS = "Mean/Sigma")
method_direction <- function(m, o) if (m == "HB") o$direction else o$sl_direction

# One method's fit on the items `new` and `old` (the common items by default): status, slope,
# intercept and, for the curve methods, the points, the criterion at the minimum and how close
# qzlink's fit is to it (qz's own fits stop a few 1e-6 short; the others are polished).
reference_fit <- function(case, m, o, new = case$new_common, old = case$link) {
  if (m %in% c("MM", "MS")) {
    f <- fit_r(case, m, o, new, old)
    return(list(status = "ran", slope = f[[1]], intercept = f[[2]], tolerance = 1e-12))
  }
  direction <- method_direction(m, o)
  points <- curve_points(case, m, direction, o$K)
  if (o$classic && points$source == "quadrature") return(list(status = "not_run", slope = NA, intercept = NA, tolerance = 0))
  f <- fit_r(case, m, o, new, old)
  F <- function(A, B) criterion(m, direction, A, B, new, old, points, o$D)
  classic <- is_classic(m, direction, o$D, points$source)
  list(status = "ran", slope = f[[1]], intercept = f[[2]], points = points, F = F,
       source = points$source, count = length(points$old$t %||% points$new$t),
       criterion = F(f[[1]], f[[2]]), tolerance = if (classic) 1e-5 else 1e-7)
}
moments_of <- function(items, divisor) sapply(c("a", "b", "c"), function(p) c(mean = mean(items[[p]]), sd = sd_n(items[[p]], divisor)))

# --- what a golden output shows, in one shape for the three formats -------------------------------
# methods[[m]]: status, slope, intercept, criterion, points, count, gradient (B, A; JSON and CSV);
# jackknife[[m]]: slope_se, intercept_se, used, failed; drift: one row per item per round;
# starts[[m]]: lowest, classic; equating: the conversion, the distributions and the coefficients;
# digits: half a unit of the last printed digit of each kind of number (0: full precision).
from_csv <- function(lines, o) {
  tables <- lapply(split(lines, cumsum(lines == "")), function(t) read.csv(text = t[t != ""], stringsAsFactors = FALSE, colClasses = "character"))
  g <- list(digits = list(coefficient = 0, criterion = 0, se = 0, drift = 0, z = 0, score = 0))
  first <- tables[[1]]
  if (!is.null(o$equate)) {
    g$equating <- equating_table(first, o)
    return(g)
  }
  for (m in names(codes)) {
    r <- first[first$method == codes[[m]], ]
    g$methods[[m]] <- list(status = r$status, slope = num(r$slope), intercept = num(r$intercept),
                           criterion = num(r$criterion), points = r$points, count = num(r$point_count),
                           gradient = c(num(r$gradient_intercept), num(r$gradient_slope)))
    if (o$jackknife) g$jackknife[[m]] <- num(c(r$jackknife_slope_se, r$jackknife_intercept_se, r$jackknife_used, r$jackknife_failed))
    if (o$starts > 0 && m %in% c("SL", "HB")) g$starts[[m]] <- list(lowest = num(r$starts_lowest_criterion), all_agree = r$starts_all_agree)
  }
  if (!is.null(o$drift)) {
    d <- tables[[2]]
    g$drift <- data.frame(round = num(d$round), slope = num(d$slope), intercept = num(d$intercept), item = d$item,
                          a_old = num(d$a_old), a_new = num(d$a_new_carried), b_old = num(d$b_old), b_new = num(d$b_new_carried),
                          d = num(d$d), z_d = num(d$z_d), log_a = num(d$log_a_ratio), z_log_a = num(d$z_log_a_ratio),
                          rmsd = num(d$rmsd), flagged = d$flag_b == "1" | d$flag_a == "1" | d$flag_rmsd == "1",
                          stringsAsFactors = FALSE)
  }
  g
}
equating_table <- function(t, o) {
  n <- if (is.null(t$rule)) nrow(t) else sum(t$rule != "")
  rows <- t[seq_len(n), ]
  col <- function(name) if (is.null(rows[[name]])) NULL else num(ifelse(rows[[name]] == "", NA, rows[[name]]))
  list(score = col("score"), rule = rows$rule, theta = col("theta"), tse = col("true_score"), tse_rounded = col("true_score_rounded"),
       ose = col("observed_score"), ose_rounded = col("observed_score_rounded"), tse_se = col("true_score_se"),
       ose_se = col("observed_score_se"),
       f = if (!is.null(t$new_form_probability)) num(t$new_form_probability[t$new_form_probability != ""]),
       g = if (!is.null(t$old_form_probability)) num(t$old_form_probability[t$old_form_probability != ""]))
}
from_json <- function(lines, o) {
  j <- parse_json(paste(lines, collapse = "\n"))
  g <- list(digits = list(coefficient = 0, criterion = 0, se = 0, drift = 0, z = 0, score = 0), json = j)
  if (!is.null(o$equate)) {
    conv <- j$conversion
    field <- function(name) if (is.null(conv[[1]][[name]])) NULL else num(lapply(conv, function(r) r[[name]]))
    g$equating <- list(score = field("score"), rule = if (!is.null(conv[[1]]$rule)) sapply(conv, function(r) r$rule),
                       theta = field("theta"), tse = field("true_score"), tse_rounded = field("true_score_rounded"),
                       ose = field("observed_score"), ose_rounded = field("observed_score_rounded"),
                       tse_se = field("true_score_se"), ose_se = field("observed_score_se"),
                       coefficients = c(num(j$slope), num(j$intercept)))
    if (!is.null(j$distributions)) {
      g$equating$f <- num(j$distributions$new_form)
      g$equating$g <- num(j$distributions$old_form)
    }
    return(g)
  }
  g$moments <- list(new = j$moments$new, old = j$moments$old)
  for (m in names(codes)) {
    r <- j$methods[[codes[[m]]]]
    g$methods[[m]] <- list(status = r$status, slope = num(r$slope), intercept = num(r$intercept), criterion = num(r$criterion),
                           points = r$points %||% "", count = num(r$point_count),
                           gradient = if (!is.null(r$gradient)) c(num(r$gradient$intercept), num(r$gradient$slope)),
                           start = if (!is.null(r$start)) c(num(r$start$slope), num(r$start$intercept)))
  }
  d <- j$diagnostics
  if (!is.null(d$jackknife)) {
    for (m in names(codes)) {
      r <- d$jackknife$methods[[codes[[m]]]]
      g$jackknife[[m]] <- num(c(r$slope_se, r$intercept_se, r$used, r$failed))
      g$jackknife_means[[m]] <- num(c(r$slope_mean, r$intercept_mean))
    }
    g$replicates <- d$jackknife$replicates
  }
  if (!is.null(d$drift)) {
    rows <- list()
    for (ri in seq_along(d$drift$rounds)) {
      r <- d$drift$rounds[[ri]]
      for (it in r$items) {
        rows[[length(rows) + 1]] <- data.frame(round = ri, slope = num(r$slope), intercept = num(r$intercept), item = it$item,
                                               a_old = num(it$a_old), a_new = num(it$a_new_carried), b_old = num(it$b_old),
                                               b_new = num(it$b_new_carried), d = num(it$d), z_d = num(it$z_d),
                                               log_a = num(it$log_a_ratio), z_log_a = num(it$z_log_a_ratio), rmsd = num(it$rmsd),
                                               flagged = it$flagged, stringsAsFactors = FALSE)
      }
    }
    g$drift <- do.call(rbind, rows)
  }
  if (!is.null(d$starts)) {
    for (m in c("SL", "HB")) {
      r <- d$starts$methods[[codes[[m]]]]
      g$starts[[m]] <- list(lowest = num(r$lowest_criterion), classic = num(r$classic_criterion),
                            all_agree = if (isTRUE(r$all_agree)) "1" else "0", fits = r$fits, refit = r$classic_refit)
    }
  }
  g
}

from_text <- function(lines, o) {
  g <- list(digits = list(coefficient = 5e-7, criterion = 5e-6, se = 5e-7, drift = 5e-5, z = 5e-4, score = 5e-7, starts = 5e-10))
  field <- function(line) strsplit(trimws(line), " +")[[1]]
  if (!is.null(o$equate)) {
    header <- grep("^Score ", lines)
    body <- lines[(header + 1):length(lines)]
    body <- body[seq_len(which(body == "")[1] - 1)]
    cols <- field(lines[header])
    f <- t(sapply(body, field))
    with_se <- "SE" %in% cols
    value <- function(k) suppressWarnings(as.numeric(f[, k]))
    e <- list(score = value(1), theta = value(2), rule = f[, ncol(f)])
    tse_at <- if (o$equate != "ose") 3
    if (!is.null(tse_at)) { e$tse <- value(3); if (with_se) { e$tse_se <- value(4); e$tse_rounded <- value(5) } else e$tse_rounded <- value(4) }
    if (o$equate != "tse") {
      at <- if (o$equate == "ose") 2 else if (with_se) 6 else 5
      e$ose <- value(at); if (with_se) { e$ose_se <- value(at + 1); e$ose_rounded <- value(at + 2) } else e$ose_rounded <- value(at + 1)
    }
    coefficients <- regmatches(lines[4], regexec("A = (-?[0-9.]+), B = (-?[0-9.]+)", lines[4]))[[1]]
    e$coefficients <- as.numeric(coefficients[2:3])
    g$equating <- e
    return(g)
  }
  moments <- grep("^  (new|old) form mean|^           sd", lines)
  values <- t(sapply(lines[moments], function(l) as.numeric(tail(field(l), 3))))
  g$moments <- list(new = list(a = list(mean = values[1, 1], sd = values[2, 1]), b = list(mean = values[1, 2], sd = values[2, 2]),
                               c = list(mean = values[1, 3], sd = values[2, 3])),
                    old = list(a = list(mean = values[3, 1], sd = values[4, 1]), b = list(mean = values[3, 2], sd = values[4, 2]),
                               c = list(mean = values[3, 3], sd = values[4, 3])))
  table <- grep("^  Method +slope A", lines)
  for (m in names(codes)) {
    line <- lines[table + which(names(codes) == m)]
    stopifnot(startsWith(line, paste0("  ", titles[[m]])))
    if (grepl("not run", line)) { g$methods[[m]] <- list(status = "not_run", slope = NA, intercept = NA); next }
    f <- field(sub(paste0("^  ", titles[[m]]), "", line))
    r <- list(status = "ran", slope = as.numeric(f[1]), intercept = as.numeric(f[2]))
    if (m %in% c("SL", "HB")) {
      r$count <- as.numeric(f[3]); r$points <- f[4]
      r$criterion <- as.numeric(sub(",", "", f[which(f == "criterion") + 1]))
    }
    g$methods[[m]] <- r
  }
  jack <- grep("^  Method +SE\\(A\\)", lines)
  if (length(jack)) {
    for (m in names(codes)) g$jackknife[[m]] <- as.numeric(tail(field(lines[jack + which(names(codes) == m)]), 4))
  }
  drift_tables <- grep("^  Item +a old", lines)
  if (length(drift_tables)) {
    befores <- grep("^  (before|after) ", lines)
    coefficient_lines <- lines[befores]
    rows <- list()
    for (ti in seq_along(drift_tables)) {
      at <- drift_tables[ti] + 1
      while (at <= length(lines) && grepl("^  [^ ]", lines[at]) && !grepl("^  (before|after)", lines[at])) {
        f <- field(lines[at])
        rows[[length(rows) + 1]] <- data.frame(round = ti, slope = NA, intercept = NA, item = f[1],
                                               a_old = as.numeric(f[2]), a_new = as.numeric(f[3]), b_old = as.numeric(f[4]),
                                               b_new = as.numeric(f[5]), d = as.numeric(f[6]), z_d = as.numeric(f[7]),
                                               log_a = as.numeric(f[8]), z_log_a = as.numeric(f[9]), rmsd = as.numeric(f[10]),
                                               flagged = length(f) > 10, stringsAsFactors = FALSE)
        at <- at + 1
      }
    }
    g$drift <- do.call(rbind, rows)
    # Text rounds: the first is the method's fit; the last ("after") the re-linked one.
    if (length(coefficient_lines)) {
      ab <- function(l) as.numeric(regmatches(l, regexec("A +(-?[0-9.]+) +B +(-?[0-9.]+)", l))[[1]][2:3])
      g$relinked <- list(before = ab(coefficient_lines[1]), after = ab(coefficient_lines[2]),
                         dropped = strsplit(sub(".*dropped: ", "", lines[grep("dropped: ", lines)[1]]), ", ")[[1]])
    }
  }
  starts <- grep("^Multi-start check", lines)
  if (length(starts)) {
    for (m in c("SL", "HB")) {
      l <- lines[starts + which(c("SL", "HB") == m)]
      crit <- regmatches(l, regexec("lowest criterion ([-0-9.e+]+) \\(classic start ([-0-9.e+]+)\\)", l))[[1]]
      g$starts[[m]] <- list(lowest = as.numeric(crit[2]), classic = as.numeric(crit[3]),
                            all_agree = if (grepl("all starts agree", l)) "1" else "0")
    }
  }
  g
}

# --- the checks of one case ----------------------------------------------------------------------
check_link <- function(label, got, case, o) {
  digits <- got$digits
  if (!is.null(got$moments)) {
    n <- nrow(case$link)
    divisor <- if (o$sd == "n-1") n - 1 else n
    want <- list(new = moments_of(case$new_common, divisor), old = moments_of(case$link, divisor))
    for (form in c("new", "old")) for (p in c("a", "b", "c")) {
      check(sprintf("%s moments %s %s", label, form, p), c(got$moments[[form]][[p]]$mean, got$moments[[form]][[p]]$sd),
            want[[form]][, p], digits$coefficient + 1e-12)
    }
  }
  fits <- list()
  for (m in names(codes)) {
    want <- reference_fit(case, m, o)
    fits[[m]] <- want
    r <- got$methods[[m]]
    same(paste(label, m, "status"), r$status, want$status)
    if (want$status != "ran") {
      # A method that did not run has no coefficients: null in JSON, empty in CSV, none in text.
      same(paste(label, m, "no coefficients"), is.na(c(r$slope, r$intercept)), c(TRUE, TRUE))
      next
    }
    check(paste(label, m, "coefficients"), c(r$slope, r$intercept), c(want$slope, want$intercept),
          digits$coefficient + want$tolerance)
    if (want$status != "ran" || !(m %in% c("SL", "HB"))) next
    same(paste(label, m, "points"), c(r$points, r$count), c(want$source, want$count))
    if (!is.null(r$start)) check(paste(label, m, "start"), r$start, mean_mean(case$new_common, case$link), 1e-12)
    if (digits$criterion == 0) {
      # Full precision: the criterion and its gradient at qzlink's own solution.
      at <- want$F(r$slope, r$intercept)
      check(paste(label, m, "criterion at its solution"), r$criterion, at, 1e-10 * at)
      h <- 1e-6
      gradient <- c((want$F(r$slope, r$intercept + h) - want$F(r$slope, r$intercept - h)) / (2 * h),
                    (want$F(r$slope + h, r$intercept) - want$F(r$slope - h, r$intercept)) / (2 * h))
      check(paste(label, m, "gradient at its solution"), r$gradient, gradient, 1e-10 + 1e-6 * abs(gradient))
    } else {
      check(paste(label, m, "criterion"), r$criterion, want$criterion, digits$criterion * want$criterion)
    }
  }
  fits
}

check_jackknife <- function(label, got, case, o, fits) {
  n <- nrow(case$link)
  for (m in names(codes)) {
    replicates <- sapply(1:n, function(i) { f <- reference_fit(case, m, o, case$new_common[-i, ], case$link[-i, ]); c(f$slope, f$intercept) })
    se <- apply(replicates, 1, function(v) sqrt((n - 1) / n * sum((v - mean(v))^2)))
    tolerance <- got$digits$se + if (m %in% c("SL", "HB")) 2 * fits[[m]]$tolerance else 1e-12
    check(paste(label, m, "jackknife SEs"), got$jackknife[[m]][1:2], se, tolerance)
    check(paste(label, m, "jackknife used and failed"), got$jackknife[[m]][3:4], c(n, 0), 0)
    if (!is.null(got$jackknife_means)) {
      check(paste(label, m, "jackknife means"), got$jackknife_means[[m]], rowMeans(replicates), tolerance)
    }
    for (rep in got$replicates) {
      i <- rep$left_out + 1
      same(paste(label, m, "replicate item"), rep$item, case$link$name[i])
      fit <- rep$fits[[codes[[m]]]]
      check(sprintf("%s %s replicate without %s", label, m, rep$item), c(fit$slope, fit$intercept), replicates[, i],
            fits[[m]]$tolerance)
    }
  }
}

check_drift <- function(label, got, case, o, fits) {
  m <- toupper(o$drift)
  rows <- got$drift
  names_left <- case$link$name
  for (round in unique(rows$round)) {
    r <- rows[rows$round == round, ]
    at <- match(r$item, case$link$name)
    same(sprintf("%s drift round %d items", label, round), r$item, names_left)
    new_common <- case$new_common[at, ]; old <- case$link[at, ]
    fit <- reference_fit(case, m, o, new_common, old)
    # The statistics from the coefficients the output gives at full precision, else from the fit.
    ab <- if (!is.na(r$slope[1])) c(r$slope[1], r$intercept[1]) else c(fit$slope, fit$intercept)
    if (!is.na(r$slope[1])) check(sprintf("%s drift round %d coefficients", label, round), ab, c(fit$slope, fit$intercept), fit$tolerance)
    new <- carry(new_common, ab[1], ab[2])
    stats <- drift_statistics(case, m, o, old, new)
    d <- stats$d; log_ratio <- stats$log_ratio; rmsd <- stats$rmsd
    slack <- if (is.na(r$slope[1])) 1e-6 else 1e-12
    check(sprintf("%s drift round %d parameters", label, round), cbind(r$a_old, r$a_new, r$b_old, r$b_new, r$d, r$log_a, r$rmsd),
          cbind(old$a, new$a, old$b, new$b, d, log_ratio, rmsd), got$digits$drift + slack)
    check(sprintf("%s drift round %d robust z", label, round), cbind(r$z_d, r$z_log_a), cbind(robust_z(d), robust_z(log_ratio)),
          got$digits$z + 10 * slack)
    flagged <- abs(robust_z(d)) > 1.645 | abs(robust_z(log_ratio)) > 1.645 | rmsd > 0.1
    same(sprintf("%s drift round %d flags", label, round), r$flagged, flagged)
    if (o$drop && any(flagged) && sum(!flagged) >= 3) names_left <- names_left[!flagged[match(names_left, r$item)]]
  }
  if (!is.null(got$relinked)) {
    after <- reference_fit(case, m, o, case$new_common[case$link$name %in% names_left, ], case$link[case$link$name %in% names_left, ])
    check(paste(label, "drift coefficients before"), got$relinked$before, c(fits[[m]]$slope, fits[[m]]$intercept),
          got$digits$coefficient + fits[[m]]$tolerance)
    check(paste(label, "drift coefficients after"), got$relinked$after, c(after$slope, after$intercept),
          got$digits$coefficient + after$tolerance)
    same(paste(label, "drift dropped"), got$relinked$dropped, setdiff(case$link$name, names_left))
  }
}

# Start k: centred on Mean/Mean (even k) or Mean/Sigma (odd k), direction j = (k / 2) mod 8 on
# ring r = 1 + floor(k / 16): A_c exp(0.25 r cos(j pi / 4)), B_c + 0.5 r sin(j pi / 4).
start_point <- function(k, mm, ms) {
  centre <- if (k %% 2 == 0) mm else ms
  j <- (k %/% 2) %% 8; r <- 1 + k %/% 16
  c(centre[["slope"]] * exp(0.25 * r * cos(j * pi / 4)), centre[["intercept"]] + 0.5 * r * sin(j * pi / 4))
}
check_starts <- function(label, got, case, o, fits) {
  divisor <- nrow(case$link) - (o$sd == "n-1")
  mm <- mean_mean(case$new_common, case$link); ms <- mean_sigma(case$new_common, case$link, divisor)
  for (m in c("SL", "HB")) {
    want <- fits[[m]]
    s <- got$starts[[m]]
    same(paste(label, m, "starts agree"), s$all_agree, "1")
    # The lowest criterion is the polished minimum's; the classic start's is the classic fit's.
    check(paste(label, m, "lowest criterion"), s$lowest, want$criterion, ((got$digits$starts %||% 0) + 1e-11) * want$criterion)
    if (!is.null(s$classic)) {
      classic_at <- want$F(got$methods[[m]]$slope, got$methods[[m]]$intercept)
      check(paste(label, m, "classic start's criterion"), s$classic, if (got$digits$criterion == 0) classic_at else want$criterion,
            if (got$digits$criterion == 0) 1e-10 * classic_at else 1e-5 * want$criterion)
    }
    for (k in seq_along(s$fits)) {
      fit <- s$fits[[k]]
      check(sprintf("%s %s start %d", label, m, k - 1), c(fit$start_slope, fit$start_intercept), start_point(k - 1, mm, ms), 1e-12)
      check(sprintf("%s %s start %d solution", label, m, k - 1), c(fit$slope, fit$intercept), c(want$slope, want$intercept), 1e-7)
      check(sprintf("%s %s start %d criterion", label, m, k - 1), fit$criterion, want$F(fit$slope, fit$intercept), 1e-10 * want$criterion)
    }
    if (!is.null(s$refit)) {
      check(paste(label, m, "classic refit"), c(s$refit$slope, s$refit$intercept), c(want$slope, want$intercept), 1e-7)
    }
  }
}

check_transform <- function(label, name, got, case, o, fits) {
  m <- toupper(o$transform)
  path <- file.path(golden, paste0(name, ".items"))
  if (!file.exists(path)) {
    same(paste(label, "no items written, as the method did not run"), fits[[m]]$status, "not_run")
    return(invisible())
  }
  carried <- read.table(path, skip = 1, col.names = c("name", "a", "b", "c"), stringsAsFactors = FALSE)
  full <- !is.na(got$methods[[m]]$slope) && got$digits$coefficient == 0
  ab <- if (full) c(got$methods[[m]]$slope, got$methods[[m]]$intercept) else c(fits[[m]]$slope, fits[[m]]$intercept)
  want <- carry(case$items, ab[1], ab[2])
  same(paste(label, "carried item names"), carried$name, case$items$name)
  check(paste(label, "carried items"), as.matrix(carried[, 2:4]), as.matrix(want[, 2:4]), if (full || m %in% c("MM", "MS")) 1e-15 * abs(as.matrix(want[, 2:4])) else 1e-5)
}

check_equating <- function(label, got, case, o) {
  old_items <- read_input(file.path(root, o$old_form))$items
  m <- toupper(o$method)
  fit <- reference_fit(case, m, o)
  e <- got$equating
  if (!is.null(e$coefficients)) {
    check(paste(label, "coefficients"), e$coefficients, c(fit$slope, fit$intercept), got$digits$coefficient + fit$tolerance)
  }
  equate <- function(ab) equate_r(case$items, old_items, ab[1], ab[2], o$D, group_points(case$theta_new, o$K),
                                  group_points(case$theta_old, o$K), o$W)
  # Exact coefficients where the output has them; R's own fit (as close as its tolerance) elsewhere.
  exact <- got$digits$coefficient == 0 && !is.null(e$coefficients)
  want <- equate(if (exact) e$coefficients else c(fit$slope, fit$intercept))
  tolerance <- got$digits$score + if (exact) 1e-9 else 1e-7
  n_new <- nrow(case$items); n_old <- nrow(old_items)
  check(paste(label, "scores"), e$score, 0:n_new, 0)
  rounded <- function(x) pmin(pmax(floor(x + 0.5), 0), n_old)
  if (!is.null(e$tse)) {
    rule <- ifelse(0:n_new == n_new, "perfect", ifelse(is.na(want$theta), "linear", "curve"))
    same(paste(label, "rules"), e$rule, rule)
    check(paste(label, "theta"), e$theta, want$theta, tolerance)
    check(paste(label, "true scores"), e$tse, want$tse, tolerance)
    check(paste(label, "rounded true scores"), e$tse_rounded, rounded(want$tse), 0)
  }
  if (!is.null(e$ose)) {
    check(paste(label, "observed scores"), e$ose, want$ose, tolerance)
    check(paste(label, "rounded observed scores"), e$ose_rounded, rounded(want$ose), 0)
  }
  if (!is.null(e$f)) {
    check(paste(label, "new form's distribution"), e$f, want$f, if (exact) 1e-14 else 1e-9)
    check(paste(label, "old form's distribution"), e$g, want$g, if (exact) 1e-14 else 1e-9)
  }
  if (o$jackknife) {
    n <- nrow(case$link)
    replicates <- lapply(1:n, function(i) { f <- reference_fit(case, m, o, case$new_common[-i, ], case$link[-i, ]); equate(c(f$slope, f$intercept)) })
    se <- function(part) sapply(seq_len(n_new + 1), function(x) { v <- sapply(replicates, function(r) r[[part]][x]); sqrt((n - 1) / n * sum((v - mean(v))^2)) })
    if (!is.null(e$tse)) check(paste(label, "true-score SEs"), e$tse_se, se("tse"), got$digits$score + 1e-7)
    if (!is.null(e$ose)) check(paste(label, "observed-score SEs"), e$ose_se, se("ose"), got$digits$score + 1e-7)
  }
}

# --- every case ----------------------------------------------------------------------------------
manifest <- readLines(file.path(golden, "cases.txt"))
manifest <- manifest[!grepl("^#", manifest) & nzchar(trimws(manifest))]
for (entry in manifest) {
  fields <- strsplit(trimws(entry), "[ \t]+")[[1]]
  name <- fields[1]
  o <- read_options(fields[-1])
  label <- name
  status <- as.integer(readLines(file.path(golden, paste0(name, ".status"))))
  lines <- readLines(file.path(golden, paste0(name, ".stdout")), warn = FALSE)
  # A CSV run with the drift screen writes two files, each one table: the methods' (-o) and the
  # drift screen's beside it; read here as the two tables of one output.
  drift_file <- file.path(golden, paste0(name, ".drift"))
  if (file.exists(drift_file)) {
    lines <- c(readLines(file.path(golden, paste0(name, ".items")), warn = FALSE), "",
               readLines(drift_file, warn = FALSE))
  }
  case <- read_input(file.path(root, o$input))
  if (status != 0) {
    # The one failing case: a transform by a method that does not run writes nothing (status 2).
    same(paste(label, "status"), status, 2)
    same(paste(label, "output"), length(lines), 0)
    if (!is.null(o$transform)) check_transform(label, name, list(), case, o, list(SL = reference_fit(case, toupper(o$transform), o)))
    next
  }
  got <- switch(o$format, text = from_text(lines, o), json = from_json(lines, o), csv = from_csv(lines, o))
  if (!is.null(o$equate)) { check_equating(label, got, case, o); next }
  fits <- check_link(label, got, case, o)
  if (o$jackknife) {
    if (nrow(case$link) >= 3) check_jackknife(label, got, case, o, fits)
    else same(paste(label, "jackknife refused"), any(grepl("needs at least 3 common items", lines)), TRUE)
  }
  if (!is.null(o$drift)) check_drift(label, got, case, o, fits)
  if (o$starts > 0) check_starts(label, got, case, o, fits)
  if (!is.null(o$transform)) check_transform(label, name, got, case, o, fits)
}

if (length(failures)) {
  writeLines(failures, stderr())
  quit(status = 1)
}
cat(sprintf("the %d golden cases agree with the base R computations (%d numbers and fields checked)\n",
            length(manifest), checked))
