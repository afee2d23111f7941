# qz_link(): links two forms from data frames, item tables (tables.R) or qz_read()'s result through
# the engine that qzlink runs, with qzlink's options and defaults, into a classed result.

method_codes <- c("SL", "HB", "MM", "MS")  # in the engine's slot order
method_labels <- c(SL = "Stocking-Lord", HB = "Haebara", MM = "Mean/Mean", MS = "Mean/Sigma")
curve_methods <- c("SL", "HB")
# qzlink's bounds of --quadrature.
min_quadrature_points <- 2L
max_quadrature_points <- 100000L

qz_link <- function(new_items, old_items, theta_new = NULL, theta_old = NULL,
                    methods = c("SL", "HB", "MM", "MS"), D = 1.7,
                    direction = c("symmetric", "old", "new"),
                    sl_direction = c("old", "symmetric"), sd = c("n", "n-1"),
                    weights = c("as-given", "per-scale"), classic_points = FALSE,
                    quadrature = 41L, jobs = 1L, new_itemtype = NULL, old_itemtype = NULL,
                    anchor = NULL) {
  if (inherits(new_items, "qz_input")) {
    given <- c(old_items = !missing(old_items), theta_new = !is.null(theta_new),
               theta_old = !is.null(theta_old))
    if (any(given)) {
      input_stop(names(given)[given],
                 "give either the result of qz_read() or the data frames, not both")
    }
    input <- new_items
    new_items <- input$new_items
    old_items <- input$old_items
    theta_new <- input$theta_new
    theta_old <- input$theta_old
  } else if (missing(old_items)) {
    input_stop("old_items", "old_items is missing: give the old form's link items")
  }
  if (isTRUE(classic_points) && !missing(quadrature)) {
    input_stop(c("classic_points", "quadrature"),
               "classic_points = TRUE uses no default quadrature: give it or quadrature, not both")
  }
  settings <- list(D = scaling_constant(D), direction = one_of(direction, "direction"),
                   sl_direction = one_of(sl_direction, "sl_direction"), sd = one_of(sd, "sd"),
                   weights = one_of(weights, "weights"),
                   classic_points = flag(classic_points, "classic_points"),
                   quadrature = quadrature_points(quadrature))
  methods <- method_choice(methods, "methods")
  tables <- !is.null(new_itemtype) || !is.null(old_itemtype) || !is.null(anchor) ||
    table_shaped(new_items) || table_shaped(old_items)
  forms <- if (tables) {
    table_forms(new_items, old_items, theta_new, theta_old, new_itemtype, old_itemtype, anchor)
  } else {
    link_forms(new_items, old_items, theta_new, theta_old)
  }
  raw <- .qz_link_forms(forms, engine_settings(settings), thread_count(jobs))
  signal_table_problems(raw$problems, table_arguments,
                        list(new_items = forms$new_table$header,
                             old_items = forms$old_table$header))
  if (tables) {
    forms$old_name <- raw$common_names
    new_frame <- table_item_frame(raw$new_items)
  } else {
    new_frame <- item_frame(list(name = forms$new_name, a = forms$new_a, b = forms$new_b,
                                 c = forms$new_c))
  }
  # What the point rules did to the points, as qzlink says it on standard error.
  for (message in raw$run_warnings) {
    warning(structure(class = c("qz_run_warning", "warning", "condition"),
                      list(message = message, call = NULL)))
  }
  link_result(raw$link, methods, settings, forms, new_frame)
}

# The arguments the tables read by the glue stand for, by the names they are read under.
table_arguments <- list(new_items = "new_items", old_items = "old_items", theta_new = "theta_new",
                        theta_old = "theta_old", anchor = "anchor")

# Both forms as item tables, the anchor and the ability points as tables, as the glue reads them.
table_forms <- function(new_items, old_items, theta_new, theta_old, new_itemtype, old_itemtype,
                        anchor) {
  list(new_table = table_of(new_items, "new_items", new_itemtype, "new_itemtype"),
       old_table = table_of(old_items, "old_items", old_itemtype, "old_itemtype"),
       anchor_table = anchor_table_of(anchor),
       theta_new_table = points_table_of(theta_new, "theta_new"),
       theta_old_table = points_table_of(theta_old, "theta_old"))
}

# The columns of both forms and both ability distributions, checked, as the glue takes them.
link_forms <- function(new_items, old_items, theta_new, theta_old) {
  new_columns <- item_columns(new_items, "new_items")
  old_columns <- item_columns(old_items, "old_items")
  range_check(new_columns, "new_items")
  range_check(old_columns, "old_items")
  # Each link item is matched by its exact name with the first new-form item of that name.
  unpaired <- setdiff(old_columns$name, new_columns$name)
  if (length(unpaired) > 0L) {
    input_stop("old_items", "link item '%s' of old_items has no namesake in new_items",
               unpaired[1L])
  }
  new_thetas <- theta_columns(theta_new, "theta_new")
  old_thetas <- theta_columns(theta_old, "theta_old")
  list(new_name = new_columns$name, new_a = new_columns$a, new_b = new_columns$b,
       new_c = new_columns$c, old_name = old_columns$name, old_a = old_columns$a,
       old_b = old_columns$b, old_c = old_columns$c, theta_new = new_thetas$theta,
       weight_new = new_thetas$weight, theta_old = old_thetas$theta,
       weight_old = old_thetas$weight)
}

# The settings as the glue takes them.
engine_settings <- function(settings) {
  list(sd_nm1 = settings$sd == "n-1", D = settings$D, direction = settings$direction,
       sl_direction = settings$sl_direction, classic_points = settings$classic_points,
       quadrature = settings$quadrature, per_scale_weights = settings$weights == "per-scale")
}

# Method codes, upper case, each once, in the order given; `arg` is the argument that gives them.
method_choice <- function(methods, arg) {
  if (!is.character(methods) || length(methods) == 0L || anyNA(methods)) {
    input_stop(arg, "%s must name one or more of %s", arg, paste(method_codes, collapse = ", "))
  }
  chosen <- unique(toupper(methods))
  unknown <- setdiff(chosen, method_codes)
  if (length(unknown) > 0L) {
    input_stop(arg, "unknown method '%s': choose from %s", unknown[1L],
               paste(method_codes, collapse = ", "))
  }
  chosen
}

scaling_constant <- function(D) {
  if (!is.numeric(D) || length(D) != 1L || !is.finite(D) || D <= 0) {
    input_stop("D", "D must be one positive finite number")
  }
  as.double(D)
}

flag <- function(value, arg) {
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    input_stop(arg, "%s must be TRUE or FALSE", arg)
  }
  value
}

quadrature_points <- function(n) {
  if (!is.numeric(n) || length(n) != 1L || !is.finite(n) || n != round(n) ||
      n < min_quadrature_points || n > max_quadrature_points) {
    input_stop("quadrature", "quadrature must be a whole number from %d to %d",
               min_quadrature_points, max_quadrature_points)
  }
  as.integer(n)
}

# The classed result: one row per chosen method, NA for every value of a method that did not run
# (and for the curve fields of the moment methods); `new_frame` holds every new-form item.
link_result <- function(raw, methods, settings, forms, new_frame) {
  m <- raw$methods
  ran <- m$status == "ran"
  fitted <- ran & method_codes %in% curve_methods
  table <- data.frame(
    method = method_codes, label = unname(method_labels[method_codes]), status = m$status,
    slope = na_unless(m$slope, ran), intercept = na_unless(m$intercept, ran),
    reason = na_unless(m$reason, !ran),
    points = na_unless(m$points, fitted), n_points = na_unless(m$n_points, fitted),
    direction = na_unless(m$direction, fitted),
    criterion = na_unless(m$criterion, fitted),
    gradient_intercept = na_unless(m$gradient_intercept, fitted),
    gradient_slope = na_unless(m$gradient_slope, fitted),
    iterations = na_unless(m$iterations, fitted),
    start_slope = na_unless(m$start_slope, fitted),
    start_intercept = na_unless(m$start_intercept, fitted),
    stringsAsFactors = FALSE)
  chosen <- match(methods, method_codes)
  points <- lapply(chosen[fitted[chosen]], function(i) {
    list(old = point_frame(m$old_scale[[i]]), new = point_frame(m$new_scale[[i]]))
  })
  names(points) <- method_codes[chosen[fitted[chosen]]]
  rows <- table[chosen, , drop = FALSE]
  rownames(rows) <- NULL
  structure(list(methods = rows, moments = moment_frame(raw), n_common = raw$n_common,
                 common_models = data.frame(raw$common_models, stringsAsFactors = FALSE),
                 settings = settings, points = points, new_items = new_frame,
                 warnings = problem_frame(raw$warnings), forms = forms),
            class = "qz_link")
}

na_unless <- function(values, keep) {
  values[!keep] <- NA
  values
}

# Points and weights a fit used on one scale; NULL when it used none there.
point_frame <- function(columns) {
  if (length(columns$theta) == 0L) return(NULL)
  data.frame(theta = columns$theta, weight = columns$weight)
}

moment_frame <- function(raw) {
  forms <- list(new = raw$new_form, old = raw$old_form)
  data.frame(form = names(forms),
             mean_a = vapply(forms, function(f) f$mean[1L], 0.0),
             mean_b = vapply(forms, function(f) f$mean[2L], 0.0),
             mean_c = vapply(forms, function(f) f$mean[3L], 0.0),
             sd_a = vapply(forms, function(f) f$sd[1L], 0.0),
             sd_b = vapply(forms, function(f) f$sd[2L], 0.0),
             sd_c = vapply(forms, function(f) f$sd[3L], 0.0),
             row.names = NULL, stringsAsFactors = FALSE)
}
