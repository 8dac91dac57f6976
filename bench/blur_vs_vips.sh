#!/usr/bin/env bash
# Gaussian blur of the same 6000 x 4000 four-band layer with Velmora (ImgGaussBlurArgb at
# radius 2 and 30) and with libvips' `vips gaussblur` at the comparable sigma (radius / 2),
# and prints the ratios. OpenCV's GaussianBlur joins when python3 can import cv2.
# Usage: blur_vs_vips.sh path/to/velmora-bench
# libvips is timed through its command line: start-up, reading its mapped input and writing
# the result are included, and also reported separately (a plain copy of the layer), so the
# ratio is given both raw and with that overhead taken off libvips' time.
set -euo pipefail

. "$(dirname "$0")/peer_common.sh"

w=6000 h=4000
peer_start blur blur-peer "${1:-}"
r2=$(peer_ours r2_ms)
r30=$(peer_ours r30_ms)
peer_raw_to_vips "$dir/layer.raw" "$dir/layer.v" $w $h keep

io_ms=$(median_ms vips copy "$dir/layer.v" "$dir/copy.v")
v2=$(median_ms vips gaussblur "$dir/layer.v" "$dir/out.v" 1)
v30=$(median_ms vips gaussblur "$dir/layer.v" "$dir/out.v" 15)
awk -v o2="$r2" -v o30="$r30" -v v2="$v2" -v v30="$v30" -v io="$io_ms" 'BEGIN {
    printf "a plain vips copy of the layer: %.1f ms\n", io
    printf "radius 2  (sigma 1):  vips %.1f ms, velmora %.1f ms, ratio vips / velmora %.2fx (%.2fx without the copy time)\n", v2, o2, v2 / o2, (v2 - io) / o2
    printf "radius 30 (sigma 15): vips %.1f ms, velmora %.1f ms, ratio vips / velmora %.2fx (%.2fx without the copy time)\n", v30, o30, v30 / o30, (v30 - io) / o30
}'

if python3 -c 'import cv2' >/dev/null 2>&1; then
    python3 - "$dir/layer.raw" "$r2" "$r30" <<'PY'
import sys, time
import numpy as np, cv2
img = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(4000, 6000, 4)
for sigma, ours in ((1.0, float(sys.argv[2])), (15.0, float(sys.argv[3]))):
    out = np.empty_like(img)
    cv2.GaussianBlur(img, (0, 0), sigma, dst=out)
    t = []
    for _ in range(5):
        t0 = time.perf_counter(); cv2.GaussianBlur(img, (0, 0), sigma, dst=out); t.append(time.perf_counter() - t0)
    ms = sorted(t)[2] * 1e3
    print("sigma %g: opencv %.1f ms, velmora %.1f ms, ratio opencv / velmora %.2fx" % (sigma, ms, ours, ms / ours))
PY
else
    echo "blur_vs_vips: python3 cannot import cv2; OpenCV comparison skipped"
fi
