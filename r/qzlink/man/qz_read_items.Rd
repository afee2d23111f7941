\name{qz_read_items}
\alias{qz_read_items}
\title{Read a form's item file}
\description{
  Reads one form's items from an item table file (CSV or tab-separated), from the CSV of the mirt
  route, or from the parameter file of a calibration program (BILOG-MG, PARSCALE, flexMIRT,
  IRTPRO, ICL), through the readers of the \command{qzlink} command (its \option{--new},
  \option{--old}, \option{--new-format}, \option{--new-source-D} and \option{--model-map}
  options), and puts the slopes on the scaling constant \code{D}.
}
\usage{
qz_read_items(path, model_map = NULL, format = NULL, source_D = NULL, D = 1.7)
}
\arguments{
  \item{path}{the table file: a header row, then one row per item (see \code{\link{qz_link}},
    Details, for its columns).}
  \item{model_map}{\code{NULL}, or a file of the models of the table's items, with the header
    \code{item,model} and one row per item, for a table without a model column or with empty
    model cells, or for a parameter file that does not name its models.}
  \item{format}{\code{NULL} (an item table, unless the file's name is one several programs
    write: \file{.par} and \file{-prm.txt} need the format named), or one of \code{"table"},
    \code{"mirt"}, \code{"bilog"}, \code{"parscale"}, \code{"flexmirt"}, \code{"irtpro"},
    \code{"icl"}.}
  \item{source_D}{\code{NULL} (the format's default: 1 for mirt, flexMIRT and IRTPRO, 1.7 for
    BILOG-MG and ICL's dichotomous items, \code{D} for a table; PARSCALE has none and needs it),
    or the scaling constant the file's slopes are on. ICL's polytomous items are on 1 always.}
  \item{D}{the scaling constant of the run the items feed: every slope becomes
    \eqn{a \cdot D_s / D}{a * source_D / D}.}
}
\value{
  A data frame, one row per item in file order, with columns \code{name}, \code{model}
  (\code{"1PL"}, \code{"2PL"}, \code{"3PL"}, \code{"GRM"}, \code{"GPCM"} or \code{"PCM"}),
  \code{a} (1 for 1PL and PCM items), \code{b} and \code{c} (0 for 2PL and 1PL items; both
  \code{NA} for polytomous items), then \code{b1} \ldots \code{bK} for the most thresholds or
  steps K of an item (\code{NA} beyond an item's own and for dichotomous items), as many as
  needed. \code{\link{qz_link}} and \code{\link{qz_transform}} take it back as it is. Unless it
  read a plain table on \code{D} whose columns name every model (nothing assumed), its
  attribute \code{"source"} is a list saying what the reading assumed: \code{format},
  \code{source_D}, \code{polytomous_source_D}, \code{source_D_given} and \code{assumptions}
  (sentences: models inferred or taken from the map, with counts; slopes rescaled; 1PL and PCM
  items whose slope is no longer 1 read as 2PL and GPCM).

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
