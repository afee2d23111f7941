\name{qz_equate}
\alias{qz_equate}
\alias{print.qz_equate}
\alias{summary.qz_equate}
\alias{print.summary.qz_equate}
\alias{coef.qz_equate}
\alias{as.data.frame.qz_equate}
\title{Equate the new form's scores to the old form's}
\description{
  Carries the new form to the old scale with one method's coefficients and converts every
  new-form number-correct score to the old form, by IRT true-score equating, observed-score
  equating or both, as \command{qzlink --equate} does.
}
\usage{
qz_equate(fit, old_form = NULL, method = c("SL", "HB", "MM", "MS"),
          type = c("both", "tse", "ose"), synthetic = 0.5, jobs = 1L)

\method{print}{qz_equate}(x, digits = 7L, ...)
\method{summary}{qz_equate}(object, ...)
\method{print}{summary.qz_equate}(x, digits = 7L, ...)
\method{coef}{qz_equate}(object, ...)
\method{as.data.frame}{qz_equate}(x, row.names = NULL, optional = FALSE, ...)
}
\arguments{
  \item{fit}{the result of \code{\link{qz_link}}; its new-form items are the whole new form.}
  \item{old_form}{every item of the old form, the link items among them by name: a data frame
    with columns \code{name}, \code{a}, \code{b}, \code{c}, or the name of a file in the
    sectioned format whose \code{$Item_Parameters} section holds them (\option{--old-form}).
    A data frame or matrix of several models (with a \code{model} or \code{itemtype} column, or
    \code{b1} ... columns) is read as \code{\link{qz_link}} reads item tables. For a fit of item
    tables it may be left out: the old table is then the whole old form, every item of it common
    or not, as \command{qzlink --equate} takes it with \option{--old}.}
  \item{method}{the method whose coefficients carry the new form (\option{--method}).}
  \item{type}{\code{"tse"} true-score, \code{"ose"} observed-score, \code{"both"}
    (\option{--equate}).}
  \item{synthetic}{the new group's weight in the synthetic population of observed-score
    equating; the old group has \code{1 - synthetic} (\option{--synthetic}).}
  \item{jobs}{the number of threads the link's fits share their points over, 1 to 1024
    (\option{--jobs}; the results do not depend on it).}
  \item{x, object}{a \code{qz_equate} result (a \code{summary.qz_equate} for its print method).}
  \item{digits}{significant digits printed.}
  \item{row.names}{row names for the data frame, or \code{NULL}.}
  \item{optional}{not used.}
  \item{...}{not used.}
}
\details{
  True-score equating finds, for each score above the new form's chance score and below its
  item count, the ability on the old scale where the carried new form's test characteristic
  curve equals the score, and gives the old form's curve there (rule \code{"curve"}); at or
  below the chance score the linear rule is used (\code{"linear"}), and a perfect score gives
  the old form's item count (\code{"perfect"}). Observed-score equating computes both forms'
  number-correct distributions in the synthetic population (the groups are the fit's ability
  distributions where given, else its default quadrature) and equates them equipercentile-wise.
  The settings of the fit (D, directions, points) apply.

  A link item whose parameters in the old form differ from the fit's gives a warning; an old
  form that lacks a link item, has an item with \eqn{a \le 0} or \eqn{c} outside
  \eqn{[0, 1)}, or a method that did not run, is an error. Each error is a condition of class
  \code{qz_input_error} whose field \code{argument} names the argument at fault
  (\code{old_form}, \code{method}, \code{fit}, \code{synthetic}, ...), as its message does
  first, e.g. \code{old_form: the old form lacks these link items: M05}; an old form file that
  cannot be read carries its file and line too. The warnings are of class
  \code{qz_input_warning}.
}
\value{
  An object of class \code{qz_equate}, a list with \code{method}, \code{type},
  \code{synthetic}, \code{slope}, \code{intercept}, \code{n_new}, \code{n_old},
  \item{conversion}{a data frame, one row per new-form score: \code{score}, \code{rule},
    \code{theta} (old scale, \code{NA} outside the curve rule), \code{true_score},
    \code{true_score_rounded}, \code{observed_score}, \code{observed_score_rounded}; \code{NA}
    for the equating not asked for.}
  \item{groups}{the synthetic population's groups (observed-score equating only).}
  \item{distributions}{the two forms' score distributions in the synthetic population
    (observed-score equating only).}
  \code{coef} gives the slope and intercept used; \code{as.data.frame} gives \code{conversion}.
}
\seealso{\code{\link{qz_link}}}
\examples{
fit <- qz_link(qz_read(system.file("extdata", "new_form.txt", package = "qzlink")))
equated <- qz_equate(fit, system.file("extdata", "old_form.txt", package = "qzlink"))
equated
coef(equated)
head(as.data.frame(equated))
summary(qz_equate(fit, system.file("extdata", "old_form.txt", package = "qzlink"),
                  type = "ose", synthetic = 0.3))
}
