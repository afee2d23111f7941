\name{qz_drift}
\alias{qz_drift}
\alias{print.qz_drift}
\alias{summary.qz_drift}
\alias{print.summary.qz_drift}
\alias{as.data.frame.qz_drift}
\alias{coef.qz_drift}
\title{Screen the common items for parameter drift}
\description{
  Carries each common item's new-form parameters to the old scale with one method's
  coefficients and compares them with the old form's: the difficulty difference
  \eqn{d = b_{old} - b^*_{new}} and the log slope ratio \eqn{l = \log(a_{old} / a^*_{new})},
  each with its robust z, \eqn{(x - \mathrm{median}) / (0.74\,\mathrm{IQR})} (quartiles as
  \code{quantile(type = 7)}), and the weighted root mean squared difference of the item's two
  curves over old-scale points. An item is flagged when \eqn{|z|} of \eqn{d} or of \eqn{l}
  exceeds \code{z}, or its RMSD exceeds \code{rmsd}. With \code{drop_flagged} the flagged items
  are removed and the forms linked again, round after round, until nothing more is flagged or
  fewer than 3 items would remain.
}
\usage{
qz_drift(fit, method = c("SL", "HB", "MM", "MS"), z = 1.645, rmsd = 0.1,
         drop_flagged = FALSE, jobs = 1L)

\method{print}{qz_drift}(x, digits = 4L, ...)
\method{summary}{qz_drift}(object, ...)
\method{print}{summary.qz_drift}(x, digits = 4L, ...)
\method{as.data.frame}{qz_drift}(x, row.names = NULL, optional = FALSE, ...)
\method{coef}{qz_drift}(object, ...)
}
\arguments{
  \item{fit}{the result of \code{\link{qz_link}}.}
  \item{method}{the method whose coefficients carry the items (Stocking-Lord by default).}
  \item{z}{the limit of the robust z values.}
  \item{rmsd}{the limit of the RMSD.}
  \item{drop_flagged}{whether to drop the flagged items and link again.}
  \item{jobs}{the number of threads each re-link's fits share their points over, 1 to 1024
    (\option{--jobs}; the results do not depend on it).}
  \item{x, object}{a \code{qz_drift} result (a \code{summary.qz_drift} for its print method).}
  \item{digits}{significant digits printed.}
  \item{row.names}{row names for the data frame, or \code{NULL}.}
  \item{optional}{not used.}
  \item{...}{not used.}
}
\details{
  The RMSD points are the old-scale points of the method's own fit for Stocking-Lord and
  Haebara; the moment methods, and Haebara with \code{direction = "new"} (which uses no
  old-scale points), use those of Stocking-Lord when it ran, else the default quadrature.
}
\value{
  An object of class \code{qz_drift}, a list with
  \item{ran}{\code{FALSE} when the method did not run; \code{reason} says why (or why
    re-linking stopped early).}
  \item{items}{a data frame of the screen of every common item: \code{index}, \code{name},
    \code{model}, \code{categories}, \code{carried_a}, \code{carried_b} (the mean of the item's
    carried b-type values: its b when dichotomous), \code{b_difference} (the mean over its b-type
    values of b old - b new carried), \code{b_z}, \code{log_a_ratio}, \code{a_z}, \code{rmsd}
    (between its two expected-score curves, divided by its top score), \code{flagged_b},
    \code{flagged_a}, \code{flagged_rmsd}, \code{flagged}.}
  \item{rounds}{the same for every round of re-linking (the first is \code{items}).}
  \item{coefficients}{a data frame of the method's slope and intercept in each round, with the
    number of items linked.}
  \item{dropped}{the names of the dropped items, in the order dropped.}
  \item{rmsd_points}{the points and weights the RMSDs of each round were taken over.}
  \code{as.data.frame} gives \code{items}; \code{coef} the method's slope and intercept of the
  last round (the fit's own when nothing was dropped; \code{NA} when the method did not run).
}
\seealso{\code{\link{qz_link}}, \code{\link{qz_jackknife}}}
\examples{
fit <- qz_link(qz_read(system.file("extdata", "forms_full.txt", package = "qzlink")))
drift <- qz_drift(fit, z = 1, drop_flagged = TRUE)
drift
coef(drift)
as.data.frame(drift)
}
