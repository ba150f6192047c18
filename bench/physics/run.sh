#!/bin/sh
# The physics pyramid three ways: through the runtime's world and directly on
# the library (bench_physics_pyramid_bench of a Release build), and in LÖVE's
# love.physics. Usage: bench/physics/run.sh build-bench
set -e
build=${1:-build-bench}
"$build/bench/bench_physics_pyramid_bench"
love "$(dirname "$0")"
