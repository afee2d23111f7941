\name{qzlink-package}
\alias{qzlink-package}
\alias{qzlink}
\docType{package}
\title{IRT scale linking of two test forms on the QZ engine}
\description{
  Finds slope \eqn{A} and intercept \eqn{B} of
  \eqn{\theta_{old} = A \theta_{new} + B} from the three-parameter logistic item parameters
  (\eqn{a}, \eqn{b}, \eqn{c}) of the items two test forms share, by the Stocking-Lord,
  Haebara, Mean/Mean and Mean/Sigma methods; or from item tables of several models (3PL, 2PL,
  1PL, graded response, generalised and plain partial credit). The package runs the compiled engine of the
  \command{qzlink} command: on the same input and options it returns the same coefficients to
  the last bit.

  \code{\link{qz_read}} reads the sectioned input file into data frames;
  \code{\link{qz_read_items}} reads an item table file; \code{\link{qz_link}} links two forms
  from data frames or item tables; \code{\link{qz_transform}} carries
  items to the old scale; \code{\link{qz_jackknife}} gives the jackknife standard errors of the
  coefficients, \code{\link{qz_drift}} screens the common items for drift,
  \code{\link{qz_starts}} refits the characteristic-curve methods from further starting points
  and \code{\link{qz_equate}} converts the new form's scores to the old form's.
}
\examples{
fit <- qz_link(qz_read(system.file("extdata", "forms_full.txt", package = "qzlink")))
fit
}
