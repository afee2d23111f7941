# qz_link() on item tables (data frames with models, an estimation package's coefficient matrix
# with its item types) gives exactly the doubles qzlink prints for the same tables as files;
# qz_read_items() reads such a file back; qz_transform() carries every step; problems name the
# argument, the row and the column.

# Option sets for tables: qz_link()'s arguments and the same options on qzlink's command line.
table_option_sets <- list(
  list(r = list(), cli = character()),
  list(r = list(weights = "per-scale"), cli = c("--weights", "per-scale")),
  list(r = list(D = 1, direction = "old", sl_direction = "symmetric", weights = "per-scale"),
       cli = c("--D", "1", "--direction", "old", "--sl-direction", "symmetric", "--weights",
               "per-scale")),
  list(r = list(sd = "n-1", quadrature = 15L), cli = c("--sd", "n-1", "--quadrature", "15")))

test_that("3PL items with a model column give qzlink's numbers for the same items in a sectioned file", {
  input <- qz_read(example_path("forms_full.txt"))
  with_model <- function(items) {
    data.frame(item = items$name, model = "3PL", a = items$a, b = items$b, c = items$c,
               stringsAsFactors = FALSE)
  }
  for (options in table_option_sets) {
    what <- paste(options$cli, collapse = " ")
    fit <- do.call(qz_link, c(list(with_model(input$new_items), with_model(input$old_items),
                                   input$theta_new, input$theta_old), options$r))
    json <- qzlink_json(example_path("forms_full.txt"), options$cli)
    expect_same_as_qzlink(fit, json, what)
    expect_models_as_qzlink(fit, json, what)
    # Today's data frames (name, a, b, c) give the same doubles with every option.
    plain <- do.call(qz_link, c(list(input), options$r))
    expect_same_as_qzlink(plain, json, paste("plain", what))
    expect_identical(plain$settings$weights, json$settings$weights)
  }
})

test_that("mixed forms as data frames give qzlink's numbers for the same tables as files", {
  set.seed(20261225)
  for (case in 1:12) {
    forms <- random_mixed_forms()
    weighted <- case %% 3L != 0L
    theta_new <- if (case %% 2L == 0L) random_thetas(sample(5:20, 1), weighted) else NULL
    theta_old <- if (case %% 2L == 0L) random_thetas(sample(5:20, 1), weighted) else NULL
    new_path <- write_table(forms$new_items, separator = if (case %% 4L == 1L) "\t" else ",",
                            path = tempfile(fileext = if (case %% 4L == 1L) ".tsv" else ".csv"))
    old_path <- write_table(forms$old_items)
    options <- table_option_sets[[(case - 1L) %% length(table_option_sets) + 1L]]
    what <- sprintf("case %d (%s)", case, paste(options$cli, collapse = " "))
    json <- qzlink_tables_json(new_path, old_path, options$cli,
                               if (!is.null(theta_new)) write_points(theta_new),
                               if (!is.null(theta_old)) write_points(theta_old))
    fit <- do.call(qz_link, c(list(forms$new_items, forms$old_items, theta_new, theta_old),
                              options$r))
    expect_same_as_qzlink(fit, json, what)
    expect_models_as_qzlink(fit, json, what)
    expect_identical(fit$n_common, nrow(forms$new_items) - 1L, info = what)
    # Every model of the generator is among the common items.
    expect_true(all(c("3PL", "2PL", "1PL", "GRM", "GPCM", "PCM") %in% fit$common_models$model),
                info = what)
    # The new form's items as read: every item, with the values given.
    expect_identical(fit$new_items$name, forms$new_items$item, info = what)
    expect_identical(fit$new_items$b1, forms$new_items$b1, info = what)
    expect_identical(fit$new_items$a, ifelse(is.na(forms$new_items$a), 1, forms$new_items$a),
                     info = what)
  }
})

test_that("an estimation package's coefficient matrix with its item types gives qzlink's numbers", {
  # The shape of coef(fit, IRTpars = TRUE, simplify = TRUE)$items: item names as row names, g and
  # u for the asymptotes, NA where a model has no parameter; the item types beside it.
  coefficients <- function(a, b, g, b1, b2, b3) {
    m <- cbind(a = a, b = b, g = g, u = ifelse(is.na(b), NA, 1), b1 = b1, b2 = b2, b3 = b3)
    rownames(m) <- c("I1", "I2", "I3", "I4", "I5", "I6")
    m
  }
  itemtype <- c("3PL", "2PL", "graded", "gpcm", "Rasch", "Rasch")
  new_m <- coefficients(a = c(1.12, 0.87, 1.31, 0.74, 1, 1), b = c(-0.52, 0.41, NA, NA, NA, 0.23),
                        g = c(0.19, 0, NA, NA, NA, 0), b1 = c(NA, NA, -1.21, -0.33, -0.71, NA),
                        b2 = c(NA, NA, 0.18, 0.62, 0.48, NA), b3 = c(NA, NA, 1.35, NA, NA, NA))
  old_m <- coefficients(a = c(1.01, 0.79, 1.22, 0.66, 1, 1), b = c(-0.31, 0.66, NA, NA, NA, 0.49),
                        g = c(0.2, 0, NA, NA, NA, 0), b1 = c(NA, NA, -1.02, -0.05, -0.44, NA),
                        b2 = c(NA, NA, 0.43, 0.91, 0.77, NA), b3 = c(NA, NA, 1.63, NA, NA, NA))
  with_types <- function(m) {
    frame <- data.frame(rownames(m), m, itemtype = itemtype, stringsAsFactors = FALSE)
    names(frame)[1L] <- ""
    frame
  }
  new_path <- write_table(with_types(new_m))
  old_path <- write_table(with_types(old_m))
  for (options in table_option_sets[1:3]) {
    what <- paste(options$cli, collapse = " ")
    json <- qzlink_tables_json(new_path, old_path, options$cli)
    fit <- do.call(qz_link, c(list(new_m, old_m, new_itemtype = itemtype,
                                   old_itemtype = itemtype), options$r))
    expect_same_as_qzlink(fit, json, what)
    expect_models_as_qzlink(fit, json, what)
  }
  expect_identical(fit$new_items$model, c("3PL", "2PL", "GRM", "GPCM", "PCM", "1PL"))
  # The same coefficients as a data frame whose row names are the item names.
  as_frame <- qz_link(as.data.frame(new_m), as.data.frame(old_m), new_itemtype = itemtype,
                      old_itemtype = itemtype)
  expect_identical(coef(as_frame), coef(qz_link(new_m, old_m, new_itemtype = itemtype,
                                                old_itemtype = itemtype)))
  expect_identical(as_frame$new_items$name, rownames(new_m))
  # Without the item types the matrix's rows have no model where several b values are given.
  expect_error(qz_link(new_m, old_m), "new_items: row 3, column 'b2': no model is given",
               class = "qz_input_error")
})

test_that("qz_read_items reads a table file back, and its result links as the file does", {
  set.seed(7)
  forms <- random_mixed_forms()
  new_path <- write_table(forms$new_items, path = tempfile(fileext = ".tsv"), separator = "\t")
  old_path <- write_table(forms$old_items)
  items <- qz_read_items(new_path)
  given <- forms$new_items
  steps <- max(which(vapply(1:4, function(k) any(!is.na(given[[paste0("b", k)]])), TRUE)))
  expect_identical(names(items), c("name", "model", "a", "b", "c", paste0("b", seq_len(steps))))
  expect_identical(items$name, given$item)
  expect_identical(items$model, given$model)
  expect_identical(items$a, ifelse(is.na(given$a), 1, given$a))
  expect_identical(items$b, given$b)
  expect_identical(items$c, ifelse(given$model %in% c("2PL", "1PL"), 0, given$c))
  for (k in seq_len(steps)) expect_identical(items[[paste0("b", k)]], given[[paste0("b", k)]])

  json <- qzlink_tables_json(new_path, old_path)
  fit <- qz_link(items, qz_read_items(old_path))
  expect_same_as_qzlink(fit, json, "read back")
  # Read again from its own shape: the same data frame.
  expect_identical(qz_read_items(write_table(items)), items)

  # A model map names the models of a table without a model column.
  bare <- forms$new_items[, setdiff(names(forms$new_items), "model")]
  map <- tempfile(fileext = ".csv")
  writeLines(c("item,model", paste(given$item, given$model, sep = ",")), map)
  mapped <- qz_read_items(write_table(bare), model_map = map)
  expect_identical(attr(mapped, "source")$assumptions,
                   paste0("models of ", nrow(items), " items from the model map"))
  expect_identical(structure(mapped, source = NULL), items)
})

test_that("qz_transform carries every step of a table fit as qzlink --transform does", {
  set.seed(11)
  forms <- random_mixed_forms()
  new_path <- write_table(forms$new_items)
  old_path <- write_table(forms$old_items)
  fit <- qz_link(forms$new_items, forms$old_items)
  for (code in c("SL", "MM")) {
    carried <- qz_transform(fit, method = code)
    out <- tempfile(fileext = ".csv")
    run <- run_qzlink(c("--new", new_path, "--old", old_path, "--transform", tolower(code),
                        "--items-out", out))
    expect_identical(run$status, 0L)
    expect_identical(carried, qz_read_items(out), info = code)
    # a / A and A b + B on every b-type value, computed here.
    A <- coef(fit)[code, "slope"]
    B <- coef(fit)[code, "intercept"]
    expect_equal(carried$a, fit$new_items$a / A, tolerance = 1e-15, info = code)
    expect_equal(carried$b3, A * fit$new_items$b3 + B, tolerance = 1e-15, info = code)
    expect_equal(carried$b, A * fit$new_items$b + B, tolerance = 1e-15, info = code)
    # A 1PL or PCM item whose a is no longer 1 is a 2PL or GPCM item, which reads back.
    fixed <- fit$new_items$model %in% c("1PL", "PCM")
    expect_identical(carried$model[fixed],
                     ifelse(fit$new_items$model[fixed] == "1PL", "2PL", "GPCM"), info = code)
  }
})

test_that("an anchor restricts and renames the common items as qzlink --anchor does", {
  set.seed(3)
  forms <- random_mixed_forms()
  old_items <- forms$old_items
  old_items$item[1:2] <- paste0(old_items$item[1:2], "_old")
  pairs <- data.frame(new_name = forms$old_items$item[1:4], old_name = c(old_items$item[1:2], NA, ""),
                      stringsAsFactors = FALSE)
  anchor_path <- tempfile(fileext = ".csv")
  writeLines(c("new_name,old_name", paste(pairs$new_name, ifelse(is.na(pairs$old_name), "",
                                                                 pairs$old_name), sep = ",")),
             anchor_path)
  json <- qzlink_tables_json(write_table(forms$new_items), write_table(old_items),
                             c("--anchor", anchor_path))
  fit <- qz_link(forms$new_items, old_items, anchor = pairs)
  expect_same_as_qzlink(fit, json, "anchor pairs")
  expect_identical(fit$n_common, 4L)
  # A plain vector of shared names, with 3PL data frames.
  plain <- qz_read(example_path("forms_full.txt"))
  shared <- c("M01", "M04", "M05")
  json <- qzlink_json(write_input(plain$new_items,
                                  plain$old_items[plain$old_items$name %in% shared, ],
                                  plain$theta_new, plain$theta_old))
  expect_same_as_qzlink(qz_link(plain, anchor = shared), json, "anchor names")
  error <- tryCatch(qz_link(forms$new_items, old_items, anchor = c(old_items$item[3], "NOPE")),
                    qz_input_error = function(e) e)
  expect_identical(error$argument, "anchor")
  expect_identical(error$row, 2L)
  expect_match(conditionMessage(error), "anchor: row 2: the anchor item 'NOPE' is not on")
})

test_that("the diagnostics of a table fit give qzlink's jackknife", {
  set.seed(5)
  forms <- random_mixed_forms()
  new_path <- write_table(forms$new_items)
  old_path <- write_table(forms$old_items)
  json <- qzlink_tables_json(new_path, old_path, "--jackknife")
  jackknife <- qz_jackknife(qz_link(forms$new_items, forms$old_items), jobs = 2L)
  for (code in names(json_method_keys)) {
    expected <- json$diagnostics$jackknife$methods[[json_method_keys[[code]]]]
    row <- jackknife$estimates[jackknife$estimates$method == code, ]
    expect_identical(row$slope_se, expected$slope_se, info = code)
    expect_identical(row$intercept_se, expected$intercept_se, info = code)
  }
})

test_that("the drift screen, the starts and the equating of a table fit are qzlink's", {
  set.seed(11)
  forms <- random_mixed_forms()
  new_path <- write_table(forms$new_items)
  old_path <- write_table(forms$old_items)
  fit <- qz_link(forms$new_items, forms$old_items)
  json <- qzlink_tables_json(new_path, old_path, c("--drift", "hb", "--starts", "3", "--jobs", "1"))
  drift <- qz_drift(fit, method = "HB", jobs = 2L)
  expected <- json$diagnostics$drift$rounds[[1]]$items
  expect_identical(drift$items$name, vapply(expected, function(i) i$item, ""))
  expect_identical(drift$items$model, vapply(expected, function(i) i$model, ""))
  expect_identical(drift$items$categories, vapply(expected, function(i) as.integer(i$categories), 1L))
  expect_identical(drift$items$b_difference, vapply(expected, function(i) i$d, 0))
  expect_identical(drift$items$rmsd, vapply(expected, function(i) i$rmsd, 0))
  expect_identical(drift$items$flagged, vapply(expected, function(i) i$flagged, TRUE))
  starts <- qz_starts(fit, starts = 3L, jobs = 2L)
  for (code in c("SL", "HB")) {
    method <- json$diagnostics$starts$methods[[json_method_keys[[code]]]]
    row <- starts$methods[starts$methods$method == code, ]
    expect_identical(row$lowest_criterion, method$lowest_criterion, info = code)
    expect_identical(row$classic_criterion, method$classic_criterion, info = code)
  }
  # The old table is the whole old form, as qzlink --equate takes it with --old.
  run <- run_qzlink(c("--equate", "both", "--format", "json", "--new", new_path, "--old", old_path))
  equate_json <- jsonlite::fromJSON(paste(run$stdout, collapse = "\n"), simplifyVector = FALSE)
  equated <- qz_equate(fit)
  expect_identical(equated$n_old, as.integer(equate_json$old_items))
  # The same old table given as old_form: the same conversion; a bad row names its row.
  given <- qz_equate(fit, forms$old_items)
  expect_identical(given$conversion$true_score, equated$conversion$true_score)
  broken <- forms$old_items
  broken$a[2] <- -1
  e <- tryCatch(qz_equate(fit, broken), error = function(e) e)
  expect_s3_class(e, "qz_input_error")
  expect_identical(e$argument, "old_form")
  expect_identical(e$row, 2L)
  expect_identical(equated$conversion$true_score,
                   vapply(equate_json$conversion, function(r) r$true_score, 0))
  expect_identical(equated$conversion$observed_score,
                   vapply(equate_json$conversion, function(r) r$observed_score, 0))
})

test_that("problems of a table name the argument, the row and the column", {
  new_items <- data.frame(item = c("M1", "M2", "G1", "P1"), model = c("3PL", "2PL", "GRM", "GPCM"),
                          a = c(1.1, 1.3, 1.2, 0.75), b = c(-0.6, 0.9, NA, NA),
                          b1 = c(NA, NA, -1.4, -0.6), b2 = c(NA, NA, -0.2, 0.4),
                          c = c(0.18, NA, NA, NA), stringsAsFactors = FALSE)
  old_items <- new_items
  old_items$a <- old_items$a * 0.9
  change <- function(frame, row, column, value) {
    frame[[column]][row] <- value
    frame
  }
  cases <- list(
    list(args = list(old_items = change(old_items, 3, "b2", -3)), argument = "old_items",
         row = 3L, column = "b2", message = "old_items: row 3, column 'b2': GRM thresholds must increase"),
    list(args = list(new_items = change(new_items, 2, "model", "4PL")), argument = "new_items",
         row = 2L, column = "model", message = "'4PL' is not a model"),
    list(args = list(new_items = change(new_items, 1, "c", 1.2)), argument = "new_items",
         row = 1L, column = "c", message = "c = 1.2 is outside \\[0, 1\\)"),
    list(args = list(old_items = change(old_items, 4, "a", NaN)), argument = "old_items",
         row = 4L, column = "a", message = "is not a finite number"),
    list(args = list(old_items = change(old_items, 2, "a", Inf)), argument = "old_items",
         row = 2L, column = "a", message = "is not a finite number"),
    list(args = list(new_items = change(new_items, 4, "item", "M1")), argument = "new_items",
         row = 4L, column = "item", message = "'M1' is already the name of the item on line 2"),
    list(args = list(old_items = change(old_items, 3, "model", "GPCM")), argument = "old_items",
         row = 3L, column = NA_character_,
         message = "the common item 'G1' is GPCM here and GRM on the new form"),
    list(args = list(old_items = change(old_items, 1:4, "item", paste0("Z", 1:4))),
         argument = "old_items", row = NA_integer_, column = NA_character_,
         message = "old_items: no item of this form is on the new form"),
    list(args = list(new_items = new_items[, c("item", "model", "a", "c")]),
         argument = "new_items", row = NA_integer_, column = NA_character_,
         message = "new_items: no column of b values"),
    list(args = list(theta_old = data.frame(theta = c(-1, 0, 1), weight = c(0.3, -0.1, 0.3))),
         argument = "theta_old", row = 2L, column = "weight", message = "theta_old: row 2"),
    list(args = list(new_itemtype = c("3PL", "2PL", "graded", "nominal"),
                     new_items = new_items[, -2]),
         argument = "new_items", row = 4L, column = "itemtype",
         message = "the item type 'nominal' is not supported"),
    list(args = list(old_itemtype = "3PL"), argument = "old_itemtype", row = NULL, column = NULL,
         message = "old_itemtype must be a character vector of one item type per row of old_items"),
    list(args = list(old_items = cbind(old_items, when = Sys.Date())), argument = "old_items",
         row = NULL, column = NULL, message = "column 'when' of old_items must be numeric"))
  for (case in cases) {
    args <- list(new_items = new_items, old_items = old_items)
    args[names(case$args)] <- case$args
    error <- tryCatch(do.call(qz_link, args), qz_input_error = function(e) e)
    expect_s3_class(error, "qz_input_error")
    expect_identical(error$argument, case$argument, info = case$message)
    expect_identical(error$row, case$row, info = case$message)
    expect_identical(error$column, case$column, info = case$message)
    expect_match(conditionMessage(error), case$message, info = case$message)
  }
  # A column the reader ignores is a warning with its column, and the link runs.
  expect_warning(fit <- qz_link(cbind(new_items, note = "x"), old_items),
                 "new_items: column 'note': not a column of an item table; ignored",
                 class = "qz_input_warning")
  expect_identical(fit$n_common, 4L)
  # A matrix's row names are its names; an empty one is named as the row names' column.
  m <- as.matrix(new_items[, c("a", "b", "c", "b1", "b2")])
  rownames(m) <- c("M1", "M2", "", "P1")
  error <- tryCatch(qz_link(m, old_items, new_itemtype = c("3PL", "2PL", "graded", "gpcm")),
                    qz_input_error = function(e) e)
  expect_identical(error$column, "row names")
  expect_identical(error$row, 3L)
  # A table file's problem names the file, its line and the column.
  bad <- write_table(change(new_items, 3, "b2", -3))
  error <- tryCatch(qz_read_items(bad), qz_input_error = function(e) e)
  expect_identical(error$argument, "path")
  expect_identical(error$line, 4L)
  expect_identical(error$column, "b2")
  expect_match(conditionMessage(error), paste0(bad, ":4: column 'b2': GRM thresholds"),
               fixed = TRUE)
  map <- tempfile(fileext = ".csv")
  writeLines(c("item,model", "M1,3PL", "G1,graded"), map)
  error <- tryCatch(qz_read_items(write_table(new_items[, -2]), model_map = map),
                    qz_input_error = function(e) e)
  expect_identical(error$argument, "model_map")
  expect_identical(error$column, "model")
  expect_match(conditionMessage(error), paste0(map, ":3: column 'model': 'graded' is not a model"),
               fixed = TRUE)
})

test_that("qz_read_items reads a calibration program's file onto the run's D and says so", {
  # A BILOG-MG file of known items in the program's columns, on its normal metric (D = 1.7).
  known <- data.frame(name = c("I1", "I2", "I3"), a = c(0.85, 1.2, 0.6), b = c(-0.4, 0.35, 1.1),
                      c = c(0.18, 0.22, 0))
  lines <- sprintf("%-8s%-8s%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10s%4d10",
                   known$name, "TEST0001", -known$a * known$b, 0.04, known$a, 0.05, known$b, 0.06,
                   0.5, 0.03, known$c, 0.02, 0, 0, "", seq_len(nrow(known)))
  path <- tempfile(fileext = ".PAR")
  writeLines(c("TITLE", "", "   1   3", "   3", lines), path)

  expect_error(qz_read_items(path), "name the format", class = "qz_input_error")
  items <- qz_read_items(path, format = "bilog", D = 1)
  expect_identical(items$name, known$name)
  expect_identical(items$model, c("3PL", "3PL", "2PL"))
  expect_equal(items$a, known$a * 1.7 / 1, tolerance = 1e-12)
  expect_identical(items$b, known$b)
  source <- attr(items, "source")
  expect_identical(source$format, "bilog")
  expect_identical(source$source_D, 1.7)
  expect_false(source$source_D_given)
  expect_match(source$assumptions[1], "models of 3 items inferred .*: 3PL 2, 2PL 1")
  expect_match(source$assumptions[2], "from D = 1.7")
  # The user's source D, on the same D: the slopes as printed.
  same <- qz_read_items(path, format = "bilog", source_D = 1, D = 1)
  expect_identical(same$a, known$a)
  expect_error(qz_read_items(path, format = "spss"), "format must be", class = "qz_input_error")
  expect_error(qz_read_items(path, format = "bilog", source_D = -1), "source_D must be",
               class = "qz_input_error")
})
