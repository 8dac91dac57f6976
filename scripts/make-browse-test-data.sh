#!/bin/sh
# Regenerates tests/data/browse/ with ImageMagick's convert: a photo-sized JPEG (4000 x 3000)
# whose decode keeps the Browse tab's workers busy for a while, small enough to keep in the
# repository.
set -eu
cd "$(dirname "$0")/../tests/data/browse"
convert -size 4000x3000 gradient:'#c04020-#2040c0' -quality 85 gradient-4000x3000.jpg
