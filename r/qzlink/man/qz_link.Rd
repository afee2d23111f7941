\name{qz_link}
\alias{qz_link}
\title{Link a new test form to an old one}
\description{
  Finds slope \eqn{A} and intercept \eqn{B} of \eqn{\theta_{old} = A \theta_{new} + B} by the
  Stocking-Lord, Haebara, Mean/Mean and Mean/Sigma methods, from the items the two forms share,
  matched by name. The forms may hold 3PL items, or items of several models given as item
  tables (3PL, 2PL, 1PL, graded response, generalised and plain partial credit). The computation
  is the \command{qzlink} command's: with the same input and options, the coefficients are the
  same doubles.
}
\usage{
qz_link(new_items, old_items, theta_new = NULL, theta_old = NULL,
        methods = c("SL", "HB", "MM", "MS"), D = 1.7,
        direction = c("symmetric", "old", "new"),
        sl_direction = c("old", "symmetric"), sd = c("n", "n-1"),
        weights = c("as-given", "per-scale"), classic_points = FALSE,
        quadrature = 41L, jobs = 1L, new_itemtype = NULL, old_itemtype = NULL,
        anchor = NULL)
}
\arguments{
  \item{new_items}{the new form's items (all of them, or only the common ones): a data frame
    with columns \code{name}, \code{a}, \code{b}, \code{c} (3PL items); or an item table (see
    Details): a data frame with a \code{model} or \code{itemtype} column or with columns
    \code{b1}, \code{b2}, \ldots (such as \code{\link{qz_read_items}} returns), or a numeric
    matrix with the item names as row names, such as an estimation package's table of
    coefficients; or the result of \code{\link{qz_read}}, which then gives every input and
    \code{old_items}, \code{theta_new} and \code{theta_old} must not be given.}
  \item{old_items}{the same for the old form. For 3PL data frames each of its items must have a
    namesake in \code{new_items}; item tables link the items whose names are on both.
    Names are compared exactly, case included.}
  \item{theta_new, theta_old}{the ability points of the new and the old scale: \code{NULL}, a
    numeric vector, or a data frame with column \code{theta} and optionally \code{weight}.}
  \item{methods}{the methods to report, any of \code{"SL"} (Stocking-Lord), \code{"HB"}
    (Haebara), \code{"MM"} (Mean/Mean), \code{"MS"} (Mean/Sigma), case ignored.}
  \item{D}{the scaling constant of the 3PL curve; 1.0 for parameters in the logistic metric.}
  \item{direction}{the Haebara criterion: \code{"symmetric"} sums both directions,
    \code{"old"} compares the curves on the old scale's points, \code{"new"} on the new
    scale's.}
  \item{sl_direction}{the Stocking-Lord criterion: \code{"old"} or \code{"symmetric"}.}
  \item{sd}{the divisor of the standard deviations, \code{"n"} or \code{"n-1"}.}
  \item{weights}{the weights of the characteristic-curve criteria: \code{"as-given"} uses the
    points' weights as they are; \code{"per-scale"} divides each scale's half of a criterion by
    that scale's weight total (and Haebara's also by its number of category columns), as the R
    linking packages weigh them.}
  \item{classic_points}{\code{TRUE} keeps the classic rule where no ability points serve: the
    characteristic-curve methods do not run. \code{FALSE} runs them on a default quadrature.
    As in \command{qzlink}, it cannot be given with \code{quadrature}.}
  \item{quadrature}{the number of points of the default quadrature, 2 to 100000: equally spaced on
    \eqn{[-4, 4]}, standard-normal density weights normalised to sum 1.}
  \item{jobs}{the number of threads each characteristic-curve fit shares its points over, 1 to
    1024 (\option{--jobs}; the results do not depend on it).}
  \item{new_itemtype, old_itemtype}{\code{NULL}, or a character vector of one item type per row
    of \code{new_items} (\code{old_items}), in an estimation package's words: \code{"Rasch"},
    \code{"2PL"}, \code{"3PL"}, \code{"graded"}, \code{"gpcm"}. It is read as the table's
    \code{itemtype} column, so the table must have no model or itemtype column of its own.}
  \item{anchor}{\code{NULL}: the common items are all items whose names are on both forms. Or
    the common items, as \option{--anchor} reads them: a character vector of names both forms
    share, or a data frame with columns \code{new_name} and \code{old_name} for items renamed
    between the forms (an empty or \code{NA} \code{old_name} for a name both share). With an
    anchor the forms are read as item tables; a name of the anchor missing from a form is a
    \code{qz_input_error} naming \code{anchor} and its row.}
}
\details{
  The options are those of \command{qzlink}: \code{sd} is \option{--sd}, \code{D} is
  \option{--D}, \code{direction} is \option{--direction}, \code{sl_direction} is
  \option{--sl-direction}, \code{weights} is \option{--weights}, \code{classic_points} is
  \option{--classic-points} and \code{quadrature} is \option{--quadrature}. The characteristic-curve fits start from the
  Mean/Mean coefficients. A fit that breaks down numerically is reported as failed, with its
  reason; the other methods still run.

  Bad input stops with a condition of class \code{qz_input_error} naming the argument and the
  column or item: a missing column, a non-numeric parameter, an \code{NA}, an item name that
  appears twice, a link item without namesake (\code{old_items}), a value an option does not
  take. Its field \code{argument} holds the argument's name (the names of the arguments that
  conflict, where two do).

  Item tables are read by the item table reader of \command{qzlink} (its \option{--new} and
  \option{--old} files), cell by cell, so every rule and every message is the command's: the
  columns \code{item} or \code{name} (a matrix's row names, or a data frame's when it has no
  such column and its row names are not 1, 2, \ldots), \code{model} (\code{"1PL"},
  \code{"2PL"}, \code{"3PL"}, \code{"GRM"}, \code{"GPCM"}, \code{"PCM"}) or \code{itemtype},
  \code{a} (empty for 1PL and PCM), \code{b} for a dichotomous item, \code{b1} \ldots
  \code{bK} for the thresholds (increasing) or steps of a polytomous item with K + 1
  categories, \code{c} or \code{g} (required for 3PL), \code{u} (empty or 1); \code{NA} is an
  empty cell, \code{NaN} and infinities are errors. Without a model, a row with \code{b} and
  \code{c} is 3PL, with \code{b} alone 2PL. A common item must have the same model and number
  of categories on both forms. With item tables, \code{theta_new} and \code{theta_old} are read
  as \option{--new-theta} and \option{--old-theta} read their files (weights 0 or more, with a
  positive sum). A problem of a table is a \code{qz_input_error} whose message reads
  \code{"ARG: row R, column 'X': why"}, with fields \code{argument}, \code{row} (the data
  frame's row; \code{NA} for its column names or the table as a whole), \code{column}
  (\code{NA} where the problem concerns no one column; \code{"row names"} for a matrix's row
  names), \code{line} (the row's line in the table as \command{qzlink} would read it) and
  \code{problems}; a column the reader ignores is a \code{qz_input_warning} of the same shape.
}
\value{
  An object of class \code{qz_link}, a list with
  \item{methods}{a data frame, one row per chosen method: \code{method}, \code{label},
    \code{status} (\code{"ran"}, \code{"not_run"} or \code{"failed"}, as \command{qzlink} says), \code{slope},
    \code{intercept}, \code{reason}, and for the characteristic-curve methods \code{points}
    (\code{"given"}, \code{"sampled"}, \code{"binned"} or \code{"quadrature"}),
    \code{n_points}, \code{direction}, \code{criterion} (its value at the solution),
    \code{gradient_intercept}, \code{gradient_slope}, \code{iterations}, \code{start_slope} and
    \code{start_intercept}. The coefficients and fit values of a method that did not run or
    failed are \code{NA}, and so is the \code{reason} of one that ran.}
  \item{moments}{a data frame of the means and standard deviations of a, b and c over the common
    items of each form.}
  \item{n_common}{the number of common items.}
  \item{common_models}{a data frame of the common items by model: \code{model}, \code{categories}
    (2 for a dichotomous item) and \code{count}.}
  \item{settings}{the options used, \code{weights} among them.}
  \item{points}{for each characteristic-curve method that ran, the points and weights it used on
    the old and the new scale (\code{NULL} for a scale it did not use).}
  \item{new_items}{the new form's items, for \code{\link{qz_transform}}: for item tables in
    the shape \code{\link{qz_read_items}} returns.}
  \item{warnings}{a data frame of the engine's warnings. What the point rules did to the
    ability points (an unweighted old scale sampled down to 200 points, unweighted points binned,
    a lone distribution set aside for the quadrature) is also signalled as a warning of class
    \code{qz_run_warning}, as \command{qzlink} says it on standard error.}
  \item{forms}{the checked input columns, from which \code{\link{qz_jackknife}},
    \code{\link{qz_drift}} and \code{\link{qz_equate}} run again.}
  It has \code{print}, \code{summary}, \code{coef} and \code{as.data.frame} methods
  (\code{\link{qz_link-methods}}).
}
\seealso{\code{\link{qz_read}}, \code{\link{qz_transform}}, \code{\link{qz_jackknife}},
  \code{\link{qz_drift}}, \code{\link{qz_starts}}, \code{\link{qz_equate}}}
\examples{
new_items <- data.frame(name = c("M01", "M02", "M03", "M04", "M05"),
                        a = c(1.20, 0.95, 1.40, 0.80, 1.10),
                        b = c(-0.80, 0.10, 0.65, 1.30, -1.45),
                        c = c(0.20, 0.18, 0.22, 0.15, 0.25))
old_items <- data.frame(name = c("M01", "M03", "M04", "M05"),
                        a = c(1.10, 1.25, 0.70, 1.00),
                        b = c(-0.55, 0.95, 1.70, -1.20),
                        c = c(0.19, 0.21, 0.16, 0.24))
fit <- qz_link(new_items, old_items)
fit
coef(fit)

# Logistic metric, Haebara on the old scale's points only, N - 1 divisor:
coef(qz_link(new_items, old_items, D = 1, direction = "old", sd = "n-1", methods = "HB"))

# From an input file, with its ability distributions:
summary(qz_link(qz_read(system.file("extdata", "forms_full.txt", package = "qzlink"))))

# Items of several models, as item tables:
new_table <- data.frame(item = c("M1", "M2", "G1", "P1"), model = c("3PL", "2PL", "GRM", "GPCM"),
                        a = c(1.10, 1.30, 1.20, 0.75), b = c(-0.60, 0.90, NA, NA),
                        c = c(0.18, NA, NA, NA), b1 = c(NA, NA, -1.40, -0.60),
                        b2 = c(NA, NA, -0.20, 0.40), b3 = c(NA, NA, 1.10, 1.30))
old_table <- data.frame(item = c("M1", "M2", "G1", "P1"), model = c("3PL", "2PL", "GRM", "GPCM"),
                        a = c(0.96, 1.12, 1.12, 0.63), b = c(-0.88, 0.77, NA, NA),
                        c = c(0.18, NA, NA, NA), b1 = c(NA, NA, -1.85, -0.96),
                        b2 = c(NA, NA, -0.48, 0.19), b3 = c(NA, NA, 1.05, 1.18))
table_fit <- qz_link(new_table, old_table, weights = "per-scale")
table_fit$common_models
coef(table_fit)

# An estimation package's coefficient matrix (row names, g and u columns) and its item types:
coefficients <- function(a, b, g, b1, b2) {
  m <- cbind(a = a, b = b, g = g, u = c(1, 1, NA), b1 = b1, b2 = b2)
  rownames(m) <- c("I1", "I2", "I3")
  m
}
new_m <- coefficients(c(1.1, 0.9, 1.3), c(-0.5, 0.4, NA), c(0.2, 0, NA), c(NA, NA, -0.8),
                      c(NA, NA, 0.9))
old_m <- coefficients(c(1.0, 0.8, 1.2), c(-0.35, 0.55, NA), c(0.21, 0, NA), c(NA, NA, -0.6),
                      c(NA, NA, 1.1))
types <- c("3PL", "2PL", "graded")
coef(qz_link(new_m, old_m, D = 1, new_itemtype = types, old_itemtype = types))
}
