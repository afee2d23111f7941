# qz_equate(): the conversion and the synthetic distributions are exactly qzlink --equate's; the
# true-score rows satisfy their equations and the distributions follow the Lord-Wingersky
# recursion computed here; bad old forms and options are errors.

equate_cli <- c(both = "both", tse = "tse", ose = "ose")

# The JSON conversion column `field` as R values (NA where qzlink writes null).
json_column <- function(json, field) {
  vapply(json$conversion, function(row) {
    value <- row[[field]]
    if (is.null(value)) NA_real_ else as.double(value)
  }, 0.0)
}

test_that("the conversion and distributions are qzlink's to the bit, for each option set", {
  input <- example_path("new_form.txt")
  old_form <- example_path("old_form.txt")
  cases <- list(list(type = "both", method = "SL", synthetic = 0.5, link = list(), cli = character()),
                list(type = "tse", method = "HB", synthetic = 0.5, link = list(D = 1),
                     cli = c("--method", "hb", "--D", "1")),
                list(type = "ose", method = "MM", synthetic = 0.3, link = list(quadrature = 21L),
                     cli = c("--method", "mm", "--synthetic", "0.3", "--quadrature", "21")))
  for (case in cases) {
    fit <- do.call(qz_link, c(list(qz_read(input)), case$link))
    equated <- qz_equate(fit, old_form, method = case$method, type = case$type,
                         synthetic = case$synthetic)
    json <- qzlink_json(input, c("--equate", equate_cli[[case$type]], "--old-form", old_form,
                                 case$cli))
    what <- paste(case$cli, collapse = " ")
    expect_identical(coef(equated), c(slope = json$slope, intercept = json$intercept), info = what)
    rows <- equated$conversion
    expect_identical(rows$score, as.integer(json_column(json, "score")), info = what)
    if (case$type != "ose") {
      expect_identical(rows$rule, vapply(json$conversion, `[[`, "", "rule"), info = what)
      expect_identical(rows$theta, json_column(json, "theta"), info = what)
      expect_identical(rows$true_score, json_column(json, "true_score"), info = what)
      expect_identical(rows$true_score_rounded, as.integer(json_column(json, "true_score_rounded")))
    } else {
      expect_true(all(is.na(rows$true_score)))
    }
    if (case$type != "tse") {
      expect_identical(rows$observed_score, json_column(json, "observed_score"), info = what)
      expect_identical(rows$observed_score_rounded,
                       as.integer(json_column(json, "observed_score_rounded")), info = what)
      expect_identical(equated$distributions$new$probability,
                       unlist(json$distributions$new_form), info = what)
      expect_identical(equated$distributions$old$probability,
                       unlist(json$distributions$old_form), info = what)
    } else {
      expect_true(all(is.na(rows$observed_score)))
      expect_null(equated$distributions)
    }
  }
})

# The number-correct distribution of `items` at theta, by the Lord-Wingersky recursion.
lord_wingersky <- function(items, theta, D) {
  p <- items$c + (1 - items$c) / (1 + exp(-D * items$a * (theta - items$b)))
  f <- 1
  for (j in seq_along(p)) f <- c(f * (1 - p[j]), 0) + c(0, f * p[j])
  f
}

test_that("true-score rows solve their equations; the distributions follow the recursion", {
  input <- qz_read(example_path("new_form.txt"))
  old_form <- example_path("old_form.txt")
  fit <- qz_link(input)
  equated <- qz_equate(fit, old_form)
  A <- coef(fit)["SL", "slope"]
  B <- coef(fit)["SL", "intercept"]
  carried <- qz_transform(fit, method = "SL")
  old_items <- read_item_section_of(old_form)
  tau <- function(items, theta) sum(items$c + (1 - items$c) / (1 + exp(-1.7 * items$a * (theta - items$b))))
  curve <- equated$conversion[equated$conversion$rule == "curve", ]
  for (i in seq_len(nrow(curve))) {
    expect_equal(tau(carried, curve$theta[i]), curve$score[i], tolerance = 1e-8)
    expect_equal(curve$true_score[i], tau(old_items, curve$theta[i]), tolerance = 1e-10)
  }
  expect_identical(tail(equated$conversion$true_score, 1), as.double(nrow(old_items)))

  quadrature <- qz_link(input, classic_points = FALSE)$points$SL$old  # the default quadrature
  new_points <- A * quadrature$theta + B
  synthetic_new <- Reduce(`+`, lapply(seq_along(new_points), function(k) {
    0.5 * quadrature$weight[k] * lord_wingersky(carried, new_points[k], 1.7)
  })) + Reduce(`+`, lapply(seq_along(quadrature$theta), function(k) {
    0.5 * quadrature$weight[k] * lord_wingersky(carried, quadrature$theta[k], 1.7)
  }))
  expect_equal(equated$distributions$new$probability, synthetic_new, tolerance = 1e-12)
  expect_equal(sum(equated$distributions$old$probability), 1, tolerance = 1e-12)
})

test_that("bad old forms and options are errors; a differing link item is a warning", {
  input <- qz_read(example_path("new_form.txt"))
  fit <- qz_link(input)
  old_items <- read_item_section_of(example_path("old_form.txt"))
  without <- old_items[old_items$name != input$old_items$name[1], ]
  expect_error(qz_equate(fit, without), input$old_items$name[1], fixed = TRUE)
  expect_error(qz_equate(fit, old_items[, -3]), "old_form has no column 'b'")
  flat <- old_items
  flat$a[5] <- 0
  expect_error(qz_equate(fit, flat), flat$name[5], fixed = TRUE)
  shifted <- old_items
  shifted$b[shifted$name == input$old_items$name[2]] <- 5
  expect_warning(qz_equate(fit, shifted), input$old_items$name[2], fixed = TRUE)

  bad_file <- tempfile(fileext = ".txt")
  writeLines(c("$Item_Parameters", "X01 1.0 0.5"), bad_file)
  e <- tryCatch(qz_equate(fit, bad_file), qz_input_error = identity)
  expect_s3_class(e, "qz_input_error")
  expect_identical(e$file, bad_file)
  expect_error(qz_equate(fit, file.path(tempdir(), "no-old-form.txt")), "cannot be opened",
               class = "qz_input_error")

  expect_error(qz_equate(qz_link(input, classic_points = TRUE, methods = "MM"), old_items,
                         method = "HB"), "Haebara did not run")
  expect_error(qz_equate(fit, old_items, synthetic = 1.5), "synthetic must be one number")
  expect_error(qz_equate(fit, old_items, type = "xyz"),
               "type must be one of \"both\", \"tse\", \"ose\"", fixed = TRUE)
})

test_that("each error of qz_equate is a qz_input_error naming the argument at fault", {
  input <- qz_read(example_path("new_form.txt"))
  fit <- qz_link(input)
  old_items <- read_item_section_of(example_path("old_form.txt"))
  lacking <- input$old_items$name[c(1L, 3L)]
  without <- old_items[!old_items$name %in% lacking, ]
  flat <- old_items
  flat$a[5] <- 0
  bad_file <- tempfile(fileext = ".txt")
  writeLines(c("$Item_Parameters", "X01 1.0 0.5"), bad_file)
  moments_only <- qz_link(input, classic_points = TRUE, methods = "MM")
  cases <- list(
    list(call = quote(qz_equate(fit, without)), argument = "old_form",
         message = paste0("old_form: the old form lacks these link items: ",
                          paste(lacking, collapse = ", "))),
    list(call = quote(qz_equate(fit, flat)), argument = "old_form",
         message = sprintf("old_form: item %s of the old form has a = 0", flat$name[5])),
    list(call = quote(qz_equate(fit, old_items[, -3])), argument = "old_form",
         message = "old_form has no column 'b'"),
    list(call = quote(qz_equate(fit, bad_file)), argument = "old_form",
         message = paste0(bad_file, ":1: the item section")),
    list(call = quote(qz_equate(moments_only, old_items, method = "HB")), argument = "method",
         message = "method: Haebara did not run ("),
    list(call = quote(qz_equate(fit, old_items, method = "XY")), argument = "method",
         message = "unknown method 'XY'"),
    list(call = quote(qz_equate(fit, old_items, synthetic = NA)), argument = "synthetic",
         message = "synthetic must be one number from 0 to 1"),
    list(call = quote(qz_equate(fit, old_items, type = 1)), argument = "type",
         message = "type must be one of"),
    list(call = quote(qz_equate(fit, old_items, jobs = 2.5)), argument = "jobs",
         message = "jobs must be a whole number"),
    list(call = quote(qz_equate(input, old_items)), argument = "fit",
         message = "fit must be the result of qz_link()"))
  expect_input_errors(cases)
  # The link item named by a differing old-form item is a qz_input_warning naming old_form.
  shifted <- old_items
  shifted$b[shifted$name == input$old_items$name[2]] <- 5
  w <- tryCatch(qz_equate(fit, shifted), qz_input_warning = identity)
  expect_s3_class(w, "qz_input_warning")
  expect_identical(w$argument, "old_form")
  expect_true(startsWith(conditionMessage(w),
                         sprintf("old_form: link item %s has other parameters in the old form",
                                 input$old_items$name[2])))
})

test_that("print, summary, coef and as.data.frame of an equating", {
  equated <- qz_equate(qz_link(qz_read(example_path("new_form.txt"))), example_path("old_form.txt"))
  printed <- capture.output(print(equated))
  expect_true(any(grepl("Stocking-Lord", printed, fixed = TRUE)))
  expect_true(any(grepl(format(equated$conversion$true_score[12], digits = 7), printed, fixed = TRUE)))
  expect_true(any(grepl("Score distributions", capture.output(print(summary(equated))), fixed = TRUE)))
  expect_identical(as.data.frame(equated), equated$conversion)
  expect_identical(names(coef(equated)), c("slope", "intercept"))
})
