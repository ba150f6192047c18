#!/bin/sh
# PNG decoding: the runner's PNG_Decode against the Python image library's
# decode of the same 2048 x 2048 RGBA file, made here (smooth colour with some
# noise, so that it compresses like a drawn texture page rather than like
# either flat colour or pure noise).
#
#   bench/images/run.sh BUILD_DIR      (a build with -DRUNNER_BENCH=ON)
# REPEATS sets the decodes timed on each side (10).
set -eu
BUILD=${1:?usage: run.sh BUILD_DIR}
REPEATS=${REPEATS:-10}
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FILE="$WORK/page.png"
"$PYTHON" - "$FILE" <<'PY'
import sys
import numpy as np
from PIL import Image
rng = np.random.default_rng(1)
y, x = np.mgrid[0:2048, 0:2048]
channels = [(x * 3 + y) >> 4, (x + y * 5) >> 5, (x ^ y) >> 3, 255 - (x >> 3)]
rgba = np.dstack([(c + rng.integers(0, 12, c.shape)) & 255 for c in channels]).astype(np.uint8)
Image.fromarray(rgba, 'RGBA').save(sys.argv[1])
PY
echo "file: $(wc -c <"$FILE") bytes"
"$BUILD/bench/bench_png_decode_bench" "$FILE" "$REPEATS"
"$PYTHON" - "$FILE" "$REPEATS" <<'PY'
import sys, time
from PIL import Image
path, repeats = sys.argv[1], int(sys.argv[2])
times = []
for _ in range(repeats):
    start = time.perf_counter()
    with Image.open(path) as im:
        im.load()
    times.append((time.perf_counter() - start) * 1000)
print('Pillow Image.open().load() %dx%d: best %.1f ms, mean %.1f ms (%d decodes)'
      % (im.size[0], im.size[1], min(times), sum(times) / len(times), repeats))
PY
