#!/usr/bin/env bash
# Installs what is needed, builds the runner and runs it on the bundled demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install_deps.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DRUNNER_TESTS=OFF
"$root/build/runner" -headless
