library(testthat)
library(qzlink)

test_check("qzlink")
