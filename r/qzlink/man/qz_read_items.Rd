\name{qz_read_items}
\alias{qz_read_items}
\title{Read an item table file}
\description{
  Reads one form's items from an item table file, CSV or tab-separated, as estimation software
  writes it, through the item table reader of the \command{qzlink} command (its \option{--new},
  \option{--old} and \option{--model-map} files).
}
\usage{
qz_read_items(path, model_map = NULL)
}
\arguments{
  \item{path}{the table file: a header row, then one row per item (see \code{\link{qz_link}},
    Details, for its columns).}
  \item{model_map}{\code{NULL}, or a file of the models of the table's items, with the header
    \code{item,model} and one row per item, for a table without a model column or with empty
    model cells.}
}
\value{
  A data frame, one row per item in file order, with columns \code{name}, \code{model}
  (\code{"1PL"}, \code{"2PL"}, \code{"3PL"}, \code{"GRM"}, \code{"GPCM"} or \code{"PCM"}),
  \code{a} (1 for 1PL and PCM items), \code{b} and \code{c} (0 for 2PL and 1PL items; both
  \code{NA} for polytomous items), then \code{b1} \ldots \code{bK} for the most thresholds or
  steps K of an item (\code{NA} beyond an item's own and for dichotomous items), as many as
  needed. \code{\link{qz_link}} and \code{\link{qz_transform}} take it back as it is.

  A problem of either file stops with a \code{qz_input_error} naming the argument (\code{path}
  or \code{model_map}), whose message reads \code{FILE:LINE: message}; its fields are
  \code{file}, \code{line}, \code{column} (the column named, or \code{NA}) and every problem
  found (\code{problems}). What the reader ignores (a column of no known kind) is a
  \code{qz_input_warning} of the same shape.
}
\seealso{\code{\link{qz_link}}, \code{\link{qz_read}}}
\examples{
path <- tempfile(fileext = ".csv")
writeLines(c("item,model,a,b,c,b1,b2",
             "M1,3PL,1.1,-0.6,0.18,,",
             "G1,GRM,1.2,,,-1.4,0.3",
             "P1,PCM,,,,-0.5,0.7"), path)
items <- qz_read_items(path)
items
unlink(path)
}
