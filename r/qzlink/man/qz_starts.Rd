\name{qz_starts}
\alias{qz_starts}
\alias{print.qz_starts}
\alias{summary.qz_starts}
\alias{print.summary.qz_starts}
\alias{as.data.frame.qz_starts}
\alias{coef.qz_starts}
\title{Multi-start check of the characteristic-curve fits}
\description{
  Refits Stocking-Lord and Haebara of a linking result from further starting points spread
  around the Mean/Mean and Mean/Sigma solutions, and compares each solution with the reported
  one, which starts from Mean/Mean and stays the reported one. This is \command{qzlink
  --starts}: a start that reaches a lower criterion, or that fails, is a finding worth a look.
}
\usage{
qz_starts(fit, starts = 16L, jobs = 1L)

\method{print}{qz_starts}(x, digits = 7L, ...)
\method{summary}{qz_starts}(object, ...)
\method{print}{summary.qz_starts}(x, digits = 7L, ...)
\method{as.data.frame}{qz_starts}(x, row.names = NULL, optional = FALSE, ...)
\method{coef}{qz_starts}(object, ...)
}
\arguments{
  \item{fit}{the result of \code{\link{qz_link}}; its Stocking-Lord and Haebara rows are
    checked.}
  \item{starts}{the number of further starts of each method, 1 to 10000 (\option{--starts}).
    Start \eqn{k} (from 0) is centred on Mean/Mean for even \eqn{k} and on Mean/Sigma for odd
    \eqn{k} (on Mean/Mean alone when Mean/Sigma has no positive slope), in direction
    \eqn{j = \lfloor k/2 \rfloor \bmod 8} at ring \eqn{r = 1 + \lfloor k/16 \rfloor}: slope
    \eqn{A_c e^{0.25 r \cos(j\pi/4)}}, intercept \eqn{B_c + 0.5 r \sin(j\pi/4)}.}
  \item{jobs}{the number of threads the refits run on, 1 to 1024 (\option{--jobs}; the results
    do not depend on it).}
  \item{x, object}{a \code{qz_starts} result (a \code{summary.qz_starts} for its print method).}
  \item{digits}{significant digits printed.}
  \item{row.names}{row names for the data frame, or \code{NULL}.}
  \item{optional}{not used.}
  \item{...}{not used.}
}
\details{
  The minimiser stops once a step is below about \eqn{6 \times 10^{-6}}, so fits of one minimum
  from different starts end a few \eqn{10^{-6}} apart. Every start's fit, and a refit from the
  classic start, is therefore taken on to the minimum by Newton steps, and the starts are
  compared with that refit: two solutions are the same when slope and intercept each agree
  within \eqn{10^{-6}}, and a criterion is lower when it is below the refit's \eqn{F} by more
  than \eqn{10^{-9} \max(1, F)}.
}
\value{
  An object of class \code{qz_starts}, a list with
  \item{starts}{the number of starts of each method.}
  \item{methods}{a data frame, one row per characteristic-curve method of the fit:
    \code{method}, \code{label}, \code{checked} (\code{FALSE} when the method did not run),
    \code{all_agree} (the refit from the classic start and every start ran, and all reached
    the refit's solution), \code{failed}
    (starts whose fit failed), \code{classic_criterion} (the reported solution's),
    \code{lowest_criterion} (over the reported solution, the refit and every start that ran),
    \code{lowest_start} (the start that went lowest below the reported criterion, or
    \code{NA}), \code{warns} (a start went lower or failed, or the refit failed), and \code{slope} and
    \code{intercept} of the solution of lowest criterion (that start's, else the reported
    one); \code{NA} where not checked.}
  \item{fits}{a data frame, one row per method and start: \code{method}, \code{start} (from
    1), \code{start_slope}, \code{start_intercept}, \code{status}, \code{slope},
    \code{intercept}, \code{criterion}, \code{same_solution}, \code{lower_criterion} and
    \code{reason}; \code{NA} for the solution of a start that failed, and for the reason of one
    that ran.}
  \code{as.data.frame} gives \code{methods}; \code{coef} a matrix of the slope and intercept
  of lowest criterion of each method.
}
\seealso{\code{\link{qz_link}}, \code{\link{qz_jackknife}}}
\examples{
fit <- qz_link(qz_read(system.file("extdata", "forms_full.txt", package = "qzlink")))
starts <- qz_starts(fit, starts = 8)
starts
summary(starts)
coef(starts)
as.data.frame(starts)
}
