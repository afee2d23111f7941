\name{qz_read}
\alias{qz_read}
\alias{print.qz_input}
\title{Read a sectioned linking input file}
\description{
  Reads the sectioned input file of the \command{qz} and \command{qzlink} commands with the same
  reader: the new form's items (\code{$Item_Parameters}), the old form's link items
  (\code{$Link_Item_Parameters}) and the optional ability distributions of the new and the old
  scale (\code{$Theta_Distribution}, \code{$Link_Theta_Distribution}).
}
\usage{
qz_read(path)

\method{print}{qz_input}(x, ...)
}
\arguments{
  \item{path}{the name of the input file.}
  \item{x}{a \code{qz_input} object.}
  \item{...}{not used.}
}
\value{
  An object of class \code{qz_input}, a list with
  \item{new_items}{a data frame with columns \code{name}, \code{a}, \code{b}, \code{c}: every
    item of the new form, in file order. Names are kept as the reader keeps them, at most 8
    bytes.}
  \item{old_items}{the same for the old form's link items.}
  \item{theta_new, theta_old}{\code{NULL} when the section is absent, else a data frame with
    column \code{theta} and, for a two-column section, \code{weight}.}
  \item{path}{the file name as given.}
  \item{problems}{a data frame (\code{line}, \code{severity}, \code{message}) of the warnings
    found.}
  It can be handed to \code{\link{qz_link}} whole.
}
\section{Errors and warnings}{
  A file that cannot be read stops with a condition of class \code{qz_input_error}; where the
  reader silently changes the data (a name longer than 8 bytes, two names alike in their first 8
  bytes, ...) a warning of class \code{qz_input_warning} is given. Both read
  \code{FILE:LINE: message} and carry the fields \code{argument} (\code{"path"}), \code{file},
  \code{line} (0 for the file as a whole) and \code{problems}, a data frame of every problem
  found.
}
\seealso{\code{\link{qz_link}}}
\examples{
path <- system.file("extdata", "forms_full.txt", package = "qzlink")
input <- qz_read(path)
input$new_items
input$theta_old

# A file with a row that lacks a number: the error names the line.
bad <- tempfile(fileext = ".txt")
writeLines(c("$Item_Parameters", "M01 1.2 -0.8", "$Link_Item_Parameters", "M01 1.1 -0.5 0.2"),
           bad)
e <- tryCatch(qz_read(bad), qz_input_error = function(e) e)
conditionMessage(e)
e$line
}
