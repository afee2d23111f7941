\name{qz_link-methods}
\alias{qz_link-methods}
\alias{print.qz_link}
\alias{summary.qz_link}
\alias{print.summary.qz_link}
\alias{coef.qz_link}
\alias{as.data.frame.qz_link}
\title{Methods for linking results}
\description{
  Printing, summarising and extracting the coefficients of a \code{\link{qz_link}} result.
}
\usage{
\method{print}{qz_link}(x, digits = 7L, ...)
\method{summary}{qz_link}(object, ...)
\method{print}{summary.qz_link}(x, digits = 7L, ...)
\method{coef}{qz_link}(object, ...)
\method{as.data.frame}{qz_link}(x, row.names = NULL, optional = FALSE, ...)
}
\arguments{
  \item{x, object}{a \code{qz_link} result (a \code{summary.qz_link} for its print method).}
  \item{digits}{significant digits printed.}
  \item{row.names}{row names for the data frame, or \code{NULL}.}
  \item{optional}{not used.}
  \item{...}{not used.}
}
\value{
  \code{coef} gives a matrix with one row per method (named by its code) and columns
  \code{slope} and \code{intercept}, \code{NA} for a method that did not run or failed.
  \code{as.data.frame} gives the \code{methods} data frame of the result. \code{summary} gives an
  object of class \code{summary.qz_link} with the settings, the moments of both forms, every
  method's details and the warnings. The print methods return their argument invisibly.
}
\examples{
fit <- qz_link(qz_read(system.file("extdata", "forms_full.txt", package = "qzlink")))
print(fit)
summary(fit)
coef(fit)
as.data.frame(fit)
}
