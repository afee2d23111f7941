# qz_transform(): items carried to the old scale by one method's coefficients, through the same
# transform as qzlink's --transform: 3PL items as name, a, b, c; the items of an item table (as
# qz_read_items() gives them) in that shape, every step carried.

qz_transform <- function(fit, items = fit$new_items, method = c("SL", "HB", "MM", "MS")) {
  if (!inherits(fit, "qz_link")) input_stop("fit", "fit must be the result of qz_link()")
  if (!is.character(method) || length(method) < 1L || anyNA(method)) {
    input_stop("method", "method must be one of %s", paste(method_codes, collapse = ", "))
  }
  method <- toupper(method[1L])
  row <- match(method, fit$methods$method)
  if (is.na(row)) {
    input_stop("method", "method '%s' is not among the methods of this fit (%s)", method,
               paste(fit$methods$method, collapse = ", "))
  }
  chosen <- fit$methods[row, ]
  if (chosen$status != "ran") {
    input_stop("method", "%s %s (%s): there are no coefficients to transform with", chosen$label,
               status_phrase(chosen$status), chosen$reason)
  }
  if (table_shaped(items)) {
    table <- table_of(items, "items")
    carried <- .qz_transform_table(table, chosen$slope, chosen$intercept)
    signal_table_problems(carried$problems, list(items = "items"), list(items = table$header))
    return(table_item_frame(carried$items))
  }
  columns <- item_columns(items, "items", unique_names = FALSE)
  item_frame(.qz_transform_items(columns$name, columns$a, columns$b, columns$c, chosen$slope,
                                 chosen$intercept))
}
