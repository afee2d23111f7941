#!/bin/sh
# Writes the generated inputs of the golden cases again, byte for byte (scripts/generate_forms.py
# draws everything from one seeded generator). Run from anywhere; the files are committed, so this
# is needed only to add or change one.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
generate="python3 $here/../../../../scripts/generate_forms.py"
# Both scales weighted, as many points on each: Haebara and Stocking-Lord on the given points.
$generate --seed 11 --items 6 --extra 2 --new-points 12 --old-points 12 \
  --new-weighted --old-weighted >"$here/weighted.txt"
# Both scales without weights: Stocking-Lord on the old points, Haebara on the 50 bins.
$generate --seed 12 --items 5 --extra 1 --new-points 30 --old-points 40 >"$here/unweighted.txt"
# Only the old scale, weighted, link rows in another order than the new form's: Stocking-Lord on
# the given points, Haebara on the default quadrature.
$generate --seed 13 --items 8 --extra 4 --old-points 15 --old-weighted --shuffle \
  >"$here/shuffled.txt"
# Two common items and no ability sections: too few items for the jackknife and the drift screen.
$generate --seed 14 --items 2 --extra 1 >"$here/two_items.txt"
