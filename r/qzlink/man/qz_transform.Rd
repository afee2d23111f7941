\name{qz_transform}
\alias{qz_transform}
\title{Carry items to the old scale}
\description{
  Carries items of the new form to the old form's scale with one method's coefficients:
  \eqn{a / A}, \eqn{A b + B} and \eqn{c}, through the transform of \command{qzlink}'s
  \option{--transform}; a polytomous item's thresholds or steps each become \eqn{A b_k + B}.
}
\usage{
qz_transform(fit, items = fit$new_items, method = c("SL", "HB", "MM", "MS"))
}
\arguments{
  \item{fit}{the result of \code{\link{qz_link}}.}
  \item{items}{a data frame with columns \code{name}, \code{a}, \code{b}, \code{c} (3PL
    items), or an item table as \code{\link{qz_link}} takes it; by default every new-form item
    the fit was given.}
  \item{method}{the method whose coefficients are used: \code{"SL"}, \code{"HB"}, \code{"MM"}
    or \code{"MS"} (case ignored); Stocking-Lord by default.}
}
\value{
  A data frame with columns \code{name}, \code{a}, \code{b}, \code{c}, the items in their order
  on the old scale; for an item table, a data frame in the shape \code{\link{qz_read_items}}
  returns, with the models \option{--items-out} writes (a 1PL or PCM item whose \eqn{a} is no
  longer 1 becomes 2PL or GPCM). A problem of an item table is a \code{qz_input_error} naming
  \code{items}, its row and its column. A method that did not run or failed, or that the fit does not hold, is an
  error, a \code{qz_input_error} naming the argument \code{method}.
}
\seealso{\code{\link{qz_link}}}
\examples{
fit <- qz_link(qz_read(system.file("extdata", "forms_full.txt", package = "qzlink")))
qz_transform(fit)
qz_transform(fit, method = "MM")
}
