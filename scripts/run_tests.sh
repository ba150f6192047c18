#!/usr/bin/env bash
# Installs what is needed, builds every test with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them all; then builds the fuzz targets
# with clang and libFuzzer and runs each briefly from its seeds, so that the
# fuzz build (scripts/fuzz.sh) keeps compiling and its targets keep running.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install_deps.sh"
# -g1: the line tables the sanitizers' reports need, without the rest of the
# debug information, which costs a third of the compile time.
debug_flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1)
bash "$root/scripts/build.sh" "$root/build-test" "${debug_flags[@]}" -DRUNNER_SANITIZE=ON -DRUNNER_TESTS=ON
(cd "$root/build-test" && ctest --output-on-failure -j "$(nproc)" --timeout 300)

# The fuzz build compiles only the runtime and the targets: the seeds are the
# ones the test build wrote. A fixed number of runs from a fixed seed keeps
# the check the same from run to run; the time bound only caps a slow machine.
export FUZZ_BUILD="$root/build-test-fuzz" FUZZ_CMAKE_ARGS="${debug_flags[*]}"
export FUZZ_CORPUS="$root/build-test/fuzz/corpus" FUZZ_JOBS=$(nproc)
for t in package save ds_text json ini stream; do
  echo "fuzz: $t"
  if ! bash "$root/scripts/fuzz.sh" "$t" 30 -runs=2000 -seed=1 >"$root/build-test/fuzz_$t.log" 2>&1; then
    tail -n 40 "$root/build-test/fuzz_$t.log"
    exit 1
  fi
  grep -E "^(Done|stat::number_of_executed_units)" "$root/build-test/fuzz_$t.log" || true
done
