#!/usr/bin/env bash
# Installs what is needed, builds the runner and the demo package, runs the
# demo headless and shows what it printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install_deps.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DRUNNER_TESTS=OFF
out="$root/build/demo-output.txt"
rm -f "$out"
"$root/build/runner" -game "$root/build/demo/data.win" -headless -output "$out"
echo "runner exited with code $?; the demo printed:"
cat "$out"
