# qzlink's numbers against computations written here in base R from the formulas the README gives:
# the criteria as plain sums minimised by optim and nlminb, the moment methods, the carried items,
# the jackknife, the drift statistics with R's own quantile(), true-score equating by uniroot,
# the Lord-Wingersky recursion and the textbook's equipercentile step. Generated inputs, awkward
# ones among them (two or three common items, c = 0, unweighted points, one scale's points only).
# Usage: Rscript qzlink_vs_base_r.R QZLINK_EXECUTABLE
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 1, file.exists(args[1]))
qzlink <- args[1]
work <- tempfile("qzlink-vs-r-")
dir.create(work)
failures <- character()
check <- function(what, got, want, tolerance) {
  gap <- max(abs(got - want))
  if (!is.finite(gap) || gap > tolerance) {
    failures <<- c(failures, sprintf("%s: differs by %g (tolerance %g)", what, gap, tolerance))
  }
}

# The formulas: the model, the criteria, the fits, the drift statistics and the equating.
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])))
source(file.path(here, "formulas.R"))

# --- inputs and runs -----------------------------------------------------------------------------
item_rows <- function(items) sprintf("%s %.17g %.17g %.17g", items$name, items$a, items$b, items$c)
theta_rows <- function(s) if (is.null(s$w)) sprintf("%.17g", s$t) else sprintf("%.17g %.17g", s$t, s$w)
write_case <- function(case, path) {
  lines <- c("generated", "$Item_Parameters", item_rows(case$items), "$Link_Item_Parameters", item_rows(case$link))
  if (!is.null(case$theta_new)) lines <- c(lines, "$Theta_Distribution", theta_rows(case$theta_new))
  if (!is.null(case$theta_old)) lines <- c(lines, "$Link_Theta_Distribution", theta_rows(case$theta_old))
  writeLines(lines, path)
}
# qzlink's CSV tables: the methods' and, with --drift, the drift screen's from its own file.
run <- function(...) {
  path <- tempfile(fileext = ".csv")
  on.exit(unlink(c(path, sub("[.]csv$", ".drift.csv", path))))
  status <- system2(qzlink, c(..., "-o", path), stdout = FALSE, stderr = FALSE)
  if (status != 0) stop("qzlink ", paste(c(...), collapse = " "), " exited ", status)
  files <- c(path, sub("[.]csv$", ".drift.csv", path))
  lapply(files[file.exists(files)], read.csv, stringsAsFactors = FALSE)
}
columns <- c(SL = "stocking_lord", HB = "haebara", MM = "mean_mean", MS = "mean_sigma")
row_of <- function(table, method) table[table$method == columns[[method]], ]

make_case <- function(n, extra, zero_c, thetas, seed) {
  set.seed(seed)
  N <- n + extra
  items <- data.frame(name = sprintf("I%02d", 1:N), a = exp(rnorm(N, 0, 0.3)), b = rnorm(N),
                      c = if (zero_c) rep(0, N) else runif(N, 0.05, 0.3))
  common <- sort(sample(N, n))
  A0 <- runif(1, 0.7, 1.5); B0 <- runif(1, -0.8, 0.8)
  link <- data.frame(name = items$name[common], a = items$a[common] / A0 * exp(rnorm(n, 0, 0.1)),
                     b = A0 * items$b[common] + B0 + rnorm(n, 0, 0.15), c = items$c[common])
  section <- function(weighted, m, centre) list(t = rnorm(m, centre, 1.1), w = if (weighted) runif(m, 0.2, 2) else NULL)
  case <- list(items = items, link = link, new_common = items[common, ])
  if (thetas %in% c("old weighted", "both weighted")) case$theta_old <- section(TRUE, 25, 0.2)
  if (thetas == "both weighted") case$theta_new <- section(TRUE, 25, 0)
  if (thetas == "old unweighted") case$theta_old <- section(FALSE, 450, 0.2)
  if (thetas == "both unweighted") { case$theta_new <- section(FALSE, 60, 0); case$theta_old <- section(FALSE, 70, 0.2) }
  if (thetas == "new only") case$theta_new <- section(TRUE, 25, 0)
  case
}
cases <- list(
  list(n = 2, extra = 2, zero_c = FALSE, thetas = "none"),
  list(n = 3, extra = 1, zero_c = TRUE, thetas = "old weighted"),
  list(n = 5, extra = 3, zero_c = FALSE, thetas = "both weighted"),
  list(n = 4, extra = 0, zero_c = FALSE, thetas = "both unweighted"),
  list(n = 6, extra = 2, zero_c = TRUE, thetas = "old unweighted"),
  list(n = 8, extra = 4, zero_c = FALSE, thetas = "new only"))
settings <- list(
  list(D = 1.7, direction = "symmetric", sl_direction = "old", K = 41, sd = "n"),
  list(D = 1, direction = "old", sl_direction = "symmetric", K = 41, sd = "n-1"),
  list(D = 1.7, direction = "new", sl_direction = "old", K = 15, sd = "n"))
option_args <- function(o) c("--format", "csv", "--D", o$D, "--direction", o$direction, "--sl-direction", o$sl_direction, "--quadrature", o$K, "--sd", o$sd)

# --- linking, the carried items, the jackknife ---------------------------------------------------
for (ci in seq_along(cases)) {
  case <- do.call(make_case, c(cases[[ci]], seed = ci))
  input <- file.path(work, sprintf("case%d.txt", ci))
  write_case(case, input)
  for (si in seq_along(settings)) {
    o <- settings[[si]]
    label <- sprintf("case %d (%d common items, %s), settings %d", ci, cases[[ci]]$n, cases[[ci]]$thetas, si)
    jackknife <- cases[[ci]]$n >= 3 && si != 3
    table <- run(option_args(o), if (jackknife) "--jackknife", input)[[1]]
    for (m in names(columns)) {
      got <- row_of(table, m)
      want <- fit_r(case, m, o)
      tolerance <- 1e-12
      if (m %in% c("SL", "HB")) {
        direction <- if (m == "HB") o$direction else o$sl_direction
        points <- curve_points(case, m, direction, o$K)
        check(paste(label, m, "points"), got$points == points$source, TRUE, 0)
        # qz's own fits stop up to a few 1e-6 short, and further on a flat criterion; the others
        # are polished to the minimum.
        classic <- is_classic(m, direction, o$D, points$source)
        tolerance <- if (classic) 1e-5 else 1e-7
        check(paste(label, m, "criterion at the solution"), got$criterion,
              criterion(m, direction, got$slope, got$intercept, case$new_common, case$link, points, o$D),
              1e-10 * max(got$criterion, 1e-300))
      }
      check(paste(label, m, "coefficients"), c(got$slope, got$intercept), want, tolerance)
      if (jackknife) {
        n <- nrow(case$link)
        replicates <- sapply(1:n, function(i) fit_r(case, m, o, case$new_common[-i, ], case$link[-i, ]))
        se <- apply(replicates, 1, function(v) sqrt((n - 1) / n * sum((v - mean(v))^2)))
        check(paste(label, m, "jackknife SEs"), c(got$jackknife_slope_se, got$jackknife_intercept_se), se,
              if (m %in% c("SL", "HB")) 2 * tolerance else 1e-12)
      }
    }
    if (si == 1) {
      for (m in names(columns)) {
        carried_file <- file.path(work, "carried.txt")
        system2(qzlink, c("--transform", tolower(m), "--items-out", carried_file, input), stdout = FALSE)
        carried <- read.table(carried_file, skip = 1, col.names = c("name", "a", "b", "c"))
        want <- carry(case$items, row_of(table, m)$slope, row_of(table, m)$intercept)
        check(paste(label, m, "carried items"), as.matrix(carried[, 2:4]), as.matrix(want[, 2:4]), 1e-14)
      }
    }
  }
}

# --- drift ---------------------------------------------------------------------------------------
for (ci in c(3, 6)) {
  case <- do.call(make_case, c(cases[[ci]], seed = ci))
  case$link$b[2] <- case$link$b[2] + 1
  input <- file.path(work, sprintf("drift%d.txt", ci))
  write_case(case, input)
  o <- settings[[2]]
  for (m in names(columns)) {
    tables <- run(option_args(o), "--drift", tolower(m), "--drop-flagged", input)
    drift <- tables[[2]]
    for (round in unique(drift$round)) {
      rows <- drift[drift$round == round, ]
      label <- sprintf("drift case %d by %s, round %d", ci, m, round)
      old <- case$link[rows$index + 1, ]
      new <- carry(case$new_common[rows$index + 1, ], rows$slope[1], rows$intercept[1])
      if (round > 1) check(paste(label, "re-linked coefficients"), c(rows$slope[1], rows$intercept[1]),
                           fit_r(case, m, o, case$new_common[rows$index + 1, ], old), 1e-7)
      stats <- drift_statistics(case, m, o, old, new)
      d <- stats$d; log_ratio <- stats$log_ratio; rmsd <- stats$rmsd
      check(paste(label, "statistics"), cbind(rows$d, rows$z_d, rows$log_a_ratio, rows$z_log_a_ratio, rows$rmsd),
            cbind(d, robust_z(d), log_ratio, robust_z(log_ratio), rmsd), 1e-12)
      flagged <- abs(robust_z(d)) > 1.645 | abs(robust_z(log_ratio)) > 1.645 | rmsd > 0.1
      check(paste(label, "flags"), as.numeric(rows$flag_b | rows$flag_a | rows$flag_rmsd), as.numeric(flagged), 0)
    }
  }
}

# --- equating ------------------------------------------------------------------------------------
equating_cases <- list(
  list(n_new = 12, n_old = 9, zero_c = FALSE, thetas = "none", method = "sl", W = 0.5, D = 1.7, K = 41),
  list(n_new = 7, n_old = 15, zero_c = TRUE, thetas = "both weighted", method = "hb", W = 1, D = 1, K = 41),
  list(n_new = 10, n_old = 10, zero_c = FALSE, thetas = "new unweighted", method = "mm", W = 0, D = 1.7, K = 21),
  list(n_new = 9, n_old = 11, zero_c = FALSE, thetas = "old weighted", method = "ms", W = 0.3, D = 1, K = 11))
for (ei in seq_along(equating_cases)) {
  e <- equating_cases[[ei]]
  set.seed(100 + ei)
  links <- sprintf("C%02d", 1:4)
  form <- function(names) data.frame(name = names, a = exp(rnorm(length(names), 0, 0.3)), b = rnorm(length(names)),
                                     c = if (e$zero_c) 0 else runif(length(names), 0.05, 0.3))
  new_items <- form(c(links, sprintf("N%02d", 1:(e$n_new - 4))))
  old_items <- form(c(sprintf("O%02d", 1:(e$n_old - 4)), links))
  at <- match(links, old_items$name)
  old_items$a[at] <- new_items$a[1:4] / 1.2 * exp(rnorm(4, 0, 0.1))
  old_items$b[at] <- 1.2 * new_items$b[1:4] - 0.3 + rnorm(4, 0, 0.1)
  old_items$c[at] <- new_items$c[1:4]
  case <- list(items = new_items, link = old_items[at, ])
  if (e$thetas == "both weighted") { case$theta_new <- list(t = rnorm(15), w = runif(15)); case$theta_old <- list(t = rnorm(15, 0.3), w = runif(15) * 4) }
  if (e$thetas == "new unweighted") case$theta_new <- list(t = rnorm(40))
  if (e$thetas == "old weighted") case$theta_old <- list(t = rnorm(9, 0.2), w = runif(9))
  input <- file.path(work, sprintf("equate%d.txt", ei)); old_form <- file.path(work, sprintf("old%d.txt", ei))
  write_case(case, input)
  writeLines(c("$Item_Parameters", item_rows(old_items)), old_form)
  common <- c("--format", "csv", "--D", e$D, "--quadrature", e$K)
  method_column <- c(sl = "SL", hb = "HB", mm = "MM", ms = "MS")[[e$method]]
  coefficients_of <- function(path) { r <- row_of(run(common, path)[[1]], method_column); c(r$slope, r$intercept) }
  equate <- function(ab) equate_r(new_items, old_items, ab[1], ab[2], e$D, group_points(case$theta_new, e$K), group_points(case$theta_old, e$K), e$W)
  table <- run(common, "--equate", "both", "--old-form", old_form, "--method", e$method, "--synthetic", e$W, "--jackknife", input)[[1]]
  want <- equate(coefficients_of(input))
  rows <- table[seq_len(e$n_new + 1), ]
  label <- sprintf("equating case %d (%s, W %g)", ei, e$method, e$W)
  check(paste(label, "theta rows"), as.numeric(is.na(rows$theta)), as.numeric(is.na(want$theta)), 0)
  check(paste(label, "theta"), rows$theta[!is.na(rows$theta)], want$theta[!is.na(want$theta)], 1e-9)
  check(paste(label, "true scores"), rows$true_score, want$tse, 1e-9)
  check(paste(label, "observed scores"), rows$observed_score, want$ose, 1e-9)
  check(paste(label, "new form's distribution"), table$new_form_probability[seq_len(e$n_new + 1)], want$f, 1e-14)
  check(paste(label, "old form's distribution"), table$old_form_probability[seq_len(e$n_old + 1)], want$g, 1e-14)
  rounded <- function(x) pmin(pmax(floor(x + 0.5), 0), e$n_old)
  check(paste(label, "rounded scores"), c(rows$true_score_rounded, rows$observed_score_rounded), c(rounded(want$tse), rounded(want$ose)), 0)
  # The jackknife: the coefficients of the input without each link item, equated again.
  replicates <- lapply(1:4, function(i) {
    without <- case; without$link <- case$link[-i, ]
    path <- file.path(work, "without.txt"); write_case(without, path)
    equate(coefficients_of(path))
  })
  se <- function(part) sapply(seq_len(e$n_new + 1), function(x) { v <- sapply(replicates, function(r) r[[part]][x]); sqrt(3 / 4 * sum((v - mean(v))^2)) })
  check(paste(label, "true-score SEs"), rows$true_score_se, se("tse"), 1e-9)
  check(paste(label, "observed-score SEs"), rows$observed_score_se, se("ose"), 1e-9)
}

unlink(work, recursive = TRUE)
if (length(failures)) {
  writeLines(failures, stderr())
  quit(status = 1)
}
cat("qzlink agrees with the base R computations\n")
