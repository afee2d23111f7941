\name{qz_link}
\alias{qz_link}
\title{Link a new test form to an old one}
\description{
  Finds slope \eqn{A} and intercept \eqn{B} of \eqn{\theta_{old} = A \theta_{new} + B} by the
  Stocking-Lord, Haebara, Mean/Mean and Mean/Sigma methods, from the items the two forms share,
  matched by name. The computation is the \command{qzlink} command's: with the same input and
  options, the coefficients are the same doubles.
}
\usage{
qz_link(new_items, old_items, theta_new = NULL, theta_old = NULL,
        methods = c("SL", "HB", "MM", "MS"), D = 1.7,
        direction = c("symmetric", "old", "new"),
        sl_direction = c("old", "symmetric"), sd = c("n", "n-1"),
        classic_points = FALSE, quadrature = 41L, jobs = 1L)
}
\arguments{
  \item{new_items}{a data frame with columns \code{name}, \code{a}, \code{b}, \code{c}: the
    new form's items (all of them, or only the common ones); or the result of
    \code{\link{qz_read}}, which then gives every input and \code{old_items},
    \code{theta_new} and \code{theta_old} must not be given.}
  \item{old_items}{the same for the old form's link items. Each must have a namesake in
    \code{new_items}; names are compared exactly, case included.}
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
  \item{classic_points}{\code{TRUE} keeps the classic rule where no ability points serve: the
    characteristic-curve methods do not run. \code{FALSE} runs them on a default quadrature.
    As in \command{qzlink}, it cannot be given with \code{quadrature}.}
  \item{quadrature}{the number of points of the default quadrature, 2 to 100000: equally spaced on
    \eqn{[-4, 4]}, standard-normal density weights normalised to sum 1.}
  \item{jobs}{the number of threads each characteristic-curve fit shares its points over, 1 to
    1024 (\option{--jobs}; the results do not depend on it).}
}
\details{
  The options are those of \command{qzlink}: \code{sd} is \option{--sd}, \code{D} is
  \option{--D}, \code{direction} is \option{--direction}, \code{sl_direction} is
  \option{--sl-direction}, \code{classic_points} is \option{--classic-points} and
  \code{quadrature} is \option{--quadrature}. The characteristic-curve fits start from the
  Mean/Mean coefficients. A fit that breaks down numerically is reported as failed, with its
  reason; the other methods still run.

  Bad input stops with a condition of class \code{qz_input_error} naming the argument and the
  column or item: a missing column, a non-numeric parameter, an \code{NA}, an item name that
  appears twice, a link item without namesake (\code{old_items}), a value an option does not
  take. Its field \code{argument} holds the argument's name (the names of the arguments that
  conflict, where two do).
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
  \item{settings}{the options used.}
  \item{points}{for each characteristic-curve method that ran, the points and weights it used on
    the old and the new scale (\code{NULL} for a scale it did not use).}
  \item{new_items}{the new form's items, for \code{\link{qz_transform}}.}
  \item{warnings}{a data frame of the engine's warnings.}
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
}
