#!/bin/sh
# Input latency in frames: a key event is put on the SDL queue during a step
# (every tenth step, 1000 steps) and the steps are counted until a step event
# sees it pressed. Events queued during a step are taken by the pump before
# the next frame and moved into the state game code reads at the start of
# that frame's step, so the bound is one frame. The runner's side pushes the
# key with keyboard_key_press and reads keyboard_check_pressed; LOVE 11.4's
# side pushes with love.event.push and reads a flag its keypressed callback
# sets. Both run in a window under xvfb-run.
#
#   bench/input/run.sh BUILD_DIR      (a build with -DRUNNER_BENCH=ON)
set -eu
BUILD=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BUILD/tools/pkgtool" build "$HERE/latency_game.txt" -o "$WORK/data.win"
(cd "$WORK" && TMPDIR="$WORK" xvfb-run -a -s "-screen 0 640x480x24" "$BUILD/runner" -output "$WORK/out.txt" \
  -game "$WORK/data.win" >/dev/null 2>&1)
awk '{ total += $1; if ($1 > worst) worst = $1; count++ }
     END { printf "runner input latency: mean %.2f frames, worst %d, over %d keys\n", total / count, worst, count }' \
  "$WORK/out.txt"
if command -v love >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 640x480x24" love "$HERE/love" 2>/dev/null | grep '^love'
else
  echo "love missing: scripts/install_deps.sh installs it" >&2
fi
