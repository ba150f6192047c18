#!/usr/bin/env bash
# Installs what is needed, builds the runner and the demo game, and plays it:
# in a window when there is a display, else headless from its recorded
# play-through, printing what the game reported and where the frames it
# saved are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install_deps.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DRUNNER_TESTS=OFF
game="$root/build/demo/data.win"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Coin Dash: arrow keys move, Enter starts a round, Escape quits."
  exec "$root/build/runner" -game "$game"
fi
# No display: the recorded play-through, with a save area of its own so that
# it starts from no best score every time.
run="$root/build/demo-run"
rm -rf "$run"
mkdir -p "$run"
status=0
XDG_DATA_HOME="$run/data" "$root/build/runner" -game "$game" -headless -output "$run/output.txt" \
  -playback "$root/build/demo/playthrough.rec" -frames || status=$?
echo "No display: played the recorded play-through headless (exit code $status); the game printed:"
cat "$run/output.txt"
frames="$run/data/runner/local/CoinDash/frames"
if [ -d "$frames" ]; then
  echo "Frames it saved, in $frames:"
  ls "$frames"
else
  echo "It saved no frames (no OpenGL on this machine: the game ran without drawing)."
fi
exit "$status"
