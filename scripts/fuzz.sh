#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (under AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs one of them:
#
#   scripts/fuzz.sh TARGET [SECONDS] [libFuzzer options...]
#
# TARGET is one of package, save, ds_text, json, ini, stream, audio, skeleton,
# game_files, net (fuzz/README.md); SECONDS (default
# 300) bounds the run. The run starts from the target's seeds and keeps what
# it finds new in build-fuzz/fuzz/work/TARGET; a crashing input is written to
# build-fuzz/fuzz/findings/TARGET.
#
# FUZZ_BUILD names another build folder: the test command gives its own,
# which is configured with RUNNER_FUZZ already, so nothing is built again.
# FUZZ_CMAKE_ARGS adds options to a first configuration, and FUZZ_CORPUS names
# a folder of seed corpora already written (BUILD/fuzz/corpus of another
# build) so that the package tools are not built with clang.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: fuzz.sh TARGET [SECONDS] [libFuzzer options...]}
seconds=${2:-300}
shift $(( $# >= 2 ? 2 : 1 ))
build=${FUZZ_BUILD:-$root/build-fuzz}
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DRUNNER_SANITIZE=ON -DRUNNER_FUZZ=ON -DRUNNER_TESTS=OFF ${FUZZ_CMAKE_ARGS:-}
fi
corpus=${FUZZ_CORPUS:-$build/fuzz/corpus}
seeds_target=fuzz_seeds
if [ -n "${FUZZ_CORPUS:-}" ]; then seeds_target=; fi
# Runs of several targets at once share the build (and its seeds): one
# builds at a time.
flock "$build/.build.lock" cmake --build "$build" --target "fuzz_$target" $seeds_target -j "${FUZZ_JOBS:-3}"
work="$build/fuzz/work/$target"
findings="$build/fuzz/findings/$target"
mkdir -p "$work" "$findings"
case "$target" in
  json|ini|skeleton) seeds="$root/fuzz/seeds/$target" ;;
  *) seeds="$corpus/$target" ;;
esac
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Leaks of the libraries' own that no input of ours causes (fuzz/lsan_suppressions.txt).
export LSAN_OPTIONS=suppressions=$root/fuzz/lsan_suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}
cd "$findings"
exec "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
  -artifact_prefix="$findings/" -print_final_stats=1 "$@" "$work" "$seeds"
