# Every argument error of the diagnostics and of qz_transform is a qz_input_error that names the
# argument at fault, in its field and in its message, and carries no call.

test_that("each argument error of the diagnostics and the transform names its argument", {
  fit <- qz_link(qz_read(example_path("forms_full.txt")))
  moments <- qz_link(qz_read(example_path("forms.txt")), methods = c("MM", "MS"))
  cases <- list(
    list(call = quote(qz_jackknife(list())), argument = "fit", message = "fit must be"),
    list(call = quote(qz_jackknife(fit, jobs = 1025)), argument = "jobs",
         message = "jobs must be a whole number from 1 to 1024"),
    list(call = quote(qz_drift(fit, method = "XY")), argument = "method",
         message = "unknown method 'XY': choose from SL, HB, MM, MS"),
    list(call = quote(qz_drift(fit, method = NA_character_)), argument = "method",
         message = "method must name one or more of SL, HB, MM, MS"),
    list(call = quote(qz_drift(fit, z = -1)), argument = "z", message = "z must be one positive"),
    list(call = quote(qz_drift(fit, rmsd = Inf)), argument = "rmsd",
         message = "rmsd must be one positive"),
    list(call = quote(qz_drift(fit, drop_flagged = "yes")), argument = "drop_flagged",
         message = "drop_flagged must be TRUE or FALSE"),
    list(call = quote(qz_starts(fit, starts = 0)), argument = "starts",
         message = "starts must be a whole number from 1 to 10000"),
    list(call = quote(qz_transform(moments, method = "HB")), argument = "method",
         message = "method 'HB' is not among the methods of this fit (MM, MS)"),
    list(call = quote(qz_transform(fit, method = character())), argument = "method",
         message = "method must be one of SL, HB, MM, MS"),
    list(call = quote(qz_transform(fit, items = fit$new_items[, -2], method = "MM")),
         argument = "items", message = "items has no column 'a'"),
    list(call = quote(qz_link(qz_read(example_path("forms.txt")), methods = character())),
         argument = "methods", message = "methods must name one or more of SL, HB, MM, MS"))
  expect_input_errors(cases)
})
