# qzlink's formulas written out in base R from the README, shared by the scripts that check
# qzlink's numbers (qzlink_vs_base_r.R on generated inputs, tests/qzlink/golden/verify.R on the
# golden outputs): the 3PL curve, the characteristic-curve criteria minimised by optim and nlminb,
# the moment methods, the points each fit uses, the drift statistics' robust z, and true-score and
# observed-score equating. A case is a list: new_common and link (data frames name, a, b, c, row i
# of new_common the new form's namesake of link row i), items (the whole new form) and theta_new,
# theta_old (list(t, w), w NULL for a section without weights; NULL when absent).

# --- the model and the criteria ------------------------------------------------------------------
p3 <- function(theta, a, b, c, D) c + (1 - c) / (1 + exp(-D * a * (theta - b)))
curves <- function(theta, items, D) sapply(seq_len(nrow(items)), function(i) p3(theta, items$a[i], items$b[i], items$c[i], D))
carry <- function(items, A, B) data.frame(name = items$name, a = items$a / A, b = A * items$b + B, c = items$c)
carry_back <- function(items, A, B) data.frame(name = items$name, a = items$a * A, b = (items$b - B) / A, c = items$c)
as_matrix <- function(x) if (is.matrix(x)) x else matrix(x, nrow = 1)
# Haebara: sum_k w_k sum_i (P_i - P*_i)^2; Stocking-Lord: sum_k w_k (sum_i P_i - sum_i P*_i)^2.
scale_term <- function(method, theta, w, fixed, seen, D) {
  gap <- as_matrix(curves(theta, fixed, D)) - as_matrix(curves(theta, seen, D))
  if (method == "HB") sum(w * rowSums(gap^2)) else sum(w * rowSums(gap)^2)
}
criterion <- function(method, direction, A, B, new, old, points, D) {
  total <- 0
  if (direction != "new") total <- total + scale_term(method, points$old$t, points$old$w, old, carry(new, A, B), D)
  if (direction != "old") total <- total + scale_term(method, points$new$t, points$new$w, new, carry_back(old, A, B), D)
  total
}
minimise <- function(f, start) {
  g <- function(p) f(p[1], p[2])
  r <- optim(start, g, control = list(reltol = 1e-14, maxit = 5000))
  r <- nlminb(r$par, g, control = list(rel.tol = 1e-15, x.tol = 1e-12, eval.max = 2000, iter.max = 1000))
  c(slope = r$par[1], intercept = r$par[2])
}
sd_n <- function(x, divisor) sqrt(sum((x - mean(x))^2) / divisor)
mean_mean <- function(new, old) { A <- mean(new$a) / mean(old$a); c(slope = A, intercept = mean(old$b) - A * mean(new$b)) }
mean_sigma <- function(new, old, divisor) { A <- sd_n(old$b, divisor) / sd_n(new$b, divisor); c(slope = A, intercept = mean(old$b) - A * mean(new$b)) }
quadrature <- function(K) { t <- seq(-4, 4, length.out = K); list(t = t, w = dnorm(t) / sum(dnorm(t))) }
bins <- function(t) { j <- pmin(pmax(ceiling((t + 5) / 0.2), 1), 50); list(t = -5 + (1:50 - 0.5) * 0.2, w = tabulate(j, 50) / length(t)) }

# The points each fit uses, by the rules of "Which methods run" and "Ability points".
curve_points <- function(case, method, direction, K) {
  q <- quadrature(K)
  new <- case$theta_new; old <- case$theta_old
  both <- if (!is.null(new) && !is.null(old)) {
    if (!is.null(new$w) && !is.null(old$w)) list(new = new, old = old, source = "given")
    else list(new = bins(new$t), old = bins(old$t), source = "binned")
  } else list(new = q, old = q, source = "quadrature")
  if (method == "HB" || direction == "symmetric") return(both)
  if (is.null(old)) return(list(old = q, source = "quadrature"))
  if (!is.null(old$w)) return(list(old = old, source = "given"))
  n <- length(old$t); k <- max(1, n %/% 200); m <- min(200, n)
  list(old = list(t = old$t[1 + (0:(m - 1)) * k], w = rep(1 / m, m)), source = "sampled")
}
is_classic <- function(method, direction, D, source) {
  source != "quadrature" && D == 1.7 && direction == (if (method == "HB") "symmetric" else "old")
}
fit_r <- function(case, method, options, new = case$new_common, old = case$link) {
  if (method == "MM") return(mean_mean(new, old))
  if (method == "MS") return(mean_sigma(new, old, nrow(new) - (options$sd == "n-1")))
  direction <- if (method == "HB") options$direction else options$sl_direction
  points <- curve_points(case, method, direction, options$K)
  minimise(function(A, B) criterion(method, direction, A, B, new, old, points, options$D), mean_mean(new, old))
}


# --- drift ---------------------------------------------------------------------------------------
robust_z <- function(x) (x - median(x)) / max(0.74 * IQR(x), 1e-6)

# --- equating ------------------------------------------------------------------------------------
true_score <- function(theta, items, D) sum(p3(theta, items$a, items$b, items$c, D))
lord_wingersky <- function(theta, items, D) {
  f <- 1
  for (j in seq_len(nrow(items))) {
    p <- p3(theta, items$a[j], items$b[j], items$c[j], D)
    f <- c(f * (1 - p), 0) + c(0, f * p)
  }
  f
}
# Kolen and Brennan, ch. 2: P(x) = 100 [F(x - 1) + f(x) / 2]; its inverse by the smallest score
# whose cumulative proportion exceeds P / 100.
equipercentile <- function(f, g) {
  F <- cumsum(f) / sum(f); G <- cumsum(g) / sum(g)
  below_F <- c(0, head(F, -1)); below_G <- c(0, head(G, -1))
  sapply(below_F + (F - below_F) / 2, function(p) {
    y <- which(G > p)[1]
    if (is.na(y)) return(length(g) - 0.5)
    (p - below_G[y]) / (G[y] - below_G[y]) + (y - 1) - 0.5
  })
}
equate_r <- function(new_items, old_items, A, B, D, new_group, old_group, W) {
  carried <- carry(new_items, A, B)
  n_new <- nrow(new_items); n_old <- nrow(old_items)
  chance_new <- sum(carried$c); chance_old <- sum(old_items$c)
  theta <- rep(NA, n_new + 1); tse <- numeric(n_new + 1)
  for (x in 0:n_new) {
    if (x == n_new) tse[x + 1] <- n_old
    else if (x <= chance_new + 1e-9) tse[x + 1] <- if (chance_new == 0) x else x * chance_old / chance_new
    else {
      theta[x + 1] <- uniroot(function(t) true_score(t, carried, D) - x, c(-60, 60), tol = 1e-13)$root
      tse[x + 1] <- true_score(theta[x + 1], old_items, D)
    }
  }
  points <- c(A * new_group$t + B, old_group$t)
  weights <- c(W * new_group$w / sum(new_group$w), (1 - W) * old_group$w / sum(old_group$w))
  marginal <- function(items) Reduce(`+`, lapply(seq_along(points), function(k) weights[k] * lord_wingersky(points[k], items, D)))
  f <- marginal(carried); g <- marginal(old_items)
  list(theta = theta, tse = tse, ose = equipercentile(f, g), f = f, g = g)
}
group_points <- function(section, K) {
  if (is.null(section)) return(quadrature(K))
  list(t = section$t, w = if (is.null(section$w)) rep(1 / length(section$t), length(section$t)) else section$w)
}

# The drift statistics of the common items `old` against `new`, the new form's carried to the old
# scale: d = b_old - b_new*, the log a ratio and each item's weighted RMSD between its two curves
# over the old-scale points the drift screen of method `m` takes (its own fit's, else
# Stocking-Lord's).
drift_statistics <- function(case, m, o, old, new) {
  direction <- if (m == "HB") o$direction else "old"
  own <- m %in% c("SL", "HB") && direction != "new"
  points <- curve_points(case, if (own) m else "SL", if (own) direction else "old", o$K)$old
  rmsd <- sapply(seq_len(nrow(old)), function(i) {
    gap <- p3(points$t, old$a[i], old$b[i], old$c[i], o$D) - p3(points$t, new$a[i], new$b[i], new$c[i], o$D)
    sqrt(sum(points$w * gap^2) / sum(points$w))
  })
  list(d = old$b - new$b, log_ratio = log(old$a / new$a), rmsd = rmsd)
}
