#!/bin/sh
# The demo game's frame time and peak memory against the same play room
# written for LOVE 11.4 (love/main.lua: the same image page, font, layout and
# rules), both in a window under xvfb-run on Mesa's software rasteriser
# (LIBGL_ALWAYS_SOFTWARE=1), with no frame limit: the runner's rooms get a
# room speed no machine reaches, LOVE runs with vsync off. The player walks
# right and left for STEPS steps (1000), once and again with STEPS more: the
# difference of the two wall times over the extra steps is the frame time,
# without the start-up. Peak memory is the longer run's maximum resident set.
#
#   bench/demo/run.sh BUILD_DIR      (a Release build; its demo package and pkgtool)
set -eu
BUILD=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
DEMO=$(cd "$HERE/../../demo" && pwd)
STEPS=${STEPS:-1000}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export LIBGL_ALWAYS_SOFTWARE=1

# The demo with its room speeds raised, and a key script: Enter on the
# title, then right and left by turns, then Escape. The whole demo folder is
# copied, so every file its source names (pictures, sounds) is found beside
# the copy as beside the original.
cp -R "$DEMO/." "$WORK/"
sed 's/ speed=30$/ speed=1000000/' "$DEMO/game.txt" >"$WORK/game.txt"
"$BUILD/tools/pkgtool" build "$WORK/game.txt" -o "$WORK/data.win"
keys() {
  echo "1 -"
  echo "1 enter"
  n=0
  while [ "$n" -lt "$1" ]; do
    echo "30 right"
    echo "30 left"
    n=$((n + 60))
  done
  echo "1 escape"
}

# "SECONDS KILOBYTES" of one run: the wall time and peak resident set of the
# program itself (timed inside the virtual X server's session).
runner_run() {
  keys "$1" >"$WORK/keys.txt"
  "$BUILD/tools/pkgtool" input "$WORK/keys.txt" -o "$WORK/keys.rec"
  (cd "$WORK" && TMPDIR="$WORK" XDG_DATA_HOME="$WORK/data" xvfb-run -a -s "-screen 0 640x480x24" \
    /usr/bin/time -f "%e %M" -o "$WORK/time.txt" "$BUILD/runner" -game "$WORK/data.win" -playback "$WORK/keys.rec" \
    -output "$WORK/out.txt" >/dev/null 2>&1)
  cat "$WORK/time.txt"
}

love_run() {
  STEPS=$1 ATLAS="$DEMO/assets/atlas.png" xvfb-run -a -s "-screen 0 640x480x24" \
    /usr/bin/time -f "%e %M" -o "$WORK/time.txt" love "$HERE/love" >/dev/null 2>&1
  cat "$WORK/time.txt"
}

report() {
  # NAME, then the short and the long run's "seconds kilobytes"
  echo "$2 $3" | awk -v name="$1" -v steps="$STEPS" '{
    printf "%s demo frame: %.3f ms (over %d extra steps); peak memory %d KB\n", name, ($3 - $1) * 1000 / steps, steps, $4 }'
}

report "runner" "$(runner_run "$STEPS")" "$(runner_run $((STEPS * 2)))"
if command -v love >/dev/null 2>&1; then
  report "love  " "$(love_run "$STEPS")" "$(love_run $((STEPS * 2)))"
else
  echo "love missing: scripts/install_deps.sh installs it" >&2
fi
