\name{qz_jackknife}
\alias{qz_jackknife}
\alias{print.qz_jackknife}
\alias{summary.qz_jackknife}
\alias{print.summary.qz_jackknife}
\alias{as.data.frame.qz_jackknife}
\alias{coef.qz_jackknife}
\title{Jackknife standard errors of the linking coefficients}
\description{
  Refits every method of a linking result with each common item left out in turn (same
  options, so the same points and rules) and gives the delete-one-item jackknife standard errors
  \eqn{\sqrt{(n - 1)/n \sum_i (\hat\theta_{(i)} - \hat\theta_{(.)})^2}} of the slope and of the
  intercept over the \eqn{n} replicates that succeeded.
}
\usage{
qz_jackknife(fit, jobs = 1L)

\method{print}{qz_jackknife}(x, digits = 7L, ...)
\method{summary}{qz_jackknife}(object, ...)
\method{print}{summary.qz_jackknife}(x, digits = 7L, ...)
\method{as.data.frame}{qz_jackknife}(x, row.names = NULL, optional = FALSE, ...)
\method{coef}{qz_jackknife}(object, ...)
}
\arguments{
  \item{fit}{the result of \code{\link{qz_link}}.}
  \item{jobs}{the number of threads the replicates run on, 1 to 1024 (\option{--jobs}; the
    results do not depend on it).}
  \item{x, object}{a \code{qz_jackknife} result (a \code{summary.qz_jackknife} for its print
    method).}
  \item{digits}{significant digits printed.}
  \item{row.names}{row names for the data frame, or \code{NULL}.}
  \item{optional}{not used.}
  \item{...}{not used.}
}
\value{
  An object of class \code{qz_jackknife}, a list with
  \item{available}{\code{FALSE} when there are fewer than 3 common items; \code{reason} says
    so.}
  \item{n_common}{the number of common items.}
  \item{estimates}{a data frame, one row per method of the fit: \code{computed}, \code{reason},
    \code{used} and \code{failed} (replicates), \code{slope} and \code{intercept} (the fit's,
    on every common item), \code{slope_mean}, \code{intercept_mean} (over the replicates),
    \code{slope_se}, \code{intercept_se}; \code{NA} where not computed.}
  \item{replicates}{a data frame, one row per replicate and method: \code{left_out} (the index
    of the common item left out, from 1), \code{item}, \code{method}, \code{status},
    \code{slope}, \code{intercept}, \code{reason}.}
  \code{as.data.frame} gives \code{estimates}; \code{coef} a matrix of each method's
  \code{slope} and \code{intercept} beside \code{slope_se} and \code{intercept_se}.
}
\seealso{\code{\link{qz_link}}, \code{\link{qz_drift}}}
\examples{
fit <- qz_link(qz_read(system.file("extdata", "forms_full.txt", package = "qzlink")))
jackknife <- qz_jackknife(fit)
jackknife
summary(jackknife)
coef(jackknife)
as.data.frame(jackknife)
}
