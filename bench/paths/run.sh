#!/bin/sh
# mp_grid_path on a 256 x 256 grid with 30% of its cells blocked, against a
# plain C++ breadth-first search over the same grid (bench_mp_grid_path_bench,
# target: at most 1.5 times its time), and the same search as a LOVE game
# writes it in Lua.
#
#   bench/paths/run.sh BUILD_DIR      (a Release build with -DRUNNER_BENCH=ON)
set -eu
BUILD=${1:?usage: run.sh BUILD_DIR}
HERE=$(cd "$(dirname "$0")" && pwd)
"$BUILD/bench/bench_mp_grid_path_bench"
if command -v love >/dev/null 2>&1 && command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 640x480x24" love "$HERE/love" 2>/dev/null | grep '^love'
else
  echo "love or xvfb-run missing: scripts/install_deps.sh installs them" >&2
fi
