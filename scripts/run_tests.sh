#!/usr/bin/env bash
# Installs what is needed, builds every test and every fuzz target with
# AddressSanitizer and UndefinedBehaviorSanitizer, runs every test (each in a
# process of its own, then each test program whole), then runs each fuzz
# target briefly from its seeds, so that the fuzz build
# (scripts/fuzz.sh) keeps compiling and its targets keep running.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install_deps.sh"
# One build serves the tests and the fuzz targets: clang compiles the runtime
# once, with the sanitizers and the coverage libFuzzer needs, and the replay
# programs the tests run are made of the fuzz targets' own objects. lld links
# the programs in a fraction of the default linker's time.
# -g1: the line tables the sanitizers' reports need, without the rest of the
# debug information, which costs a third of the compile time.
build=$root/build-test
debug_flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1)
# A build folder configured with another compiler (as this command once did)
# cannot be switched: it is made again.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
CC=clang CXX=clang++ bash "$root/scripts/build.sh" "$build" "${debug_flags[@]}" -DRUNNER_SANITIZE=ON -DRUNNER_TESTS=ON \
  -DRUNNER_FUZZ=ON -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 300)

# Each test program also runs whole, all its tests in one process, as a
# developer runs it: a test that leans on what an earlier test of the program
# left behind, or leaves the process changed for the next, fails here though
# it passes on its own above. They run where and as ctest runs them.
find "$build/tests" -maxdepth 1 -type f -name 'test_*' -perm -u+x | sort >"$build/test_programs.txt"
if ! (cd "$build/tests" && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 xargs -P "$(nproc)" -I{} bash -c 'log="{}.whole.log"; timeout 1200 "{}" --gtest_brief=1 >"$log" 2>&1 ||
    { echo "whole run failed: {}"; grep -E "^\[  FAILED  \]|Failure|ERROR: |runtime error" "$log" | head -n 40; exit 1; }' \
    <"$build/test_programs.txt"); then
  exit 1
fi
echo "every test program passes whole"

# The fuzz targets are built already and their seeds written. A fixed number
# of runs from a fixed seed keeps the check the same from run to run; the time
# bound only caps a slow machine.
export FUZZ_BUILD="$build"
for t in $(cat "$build/fuzz/targets.txt"); do
  echo "fuzz: $t"
  if ! bash "$root/scripts/fuzz.sh" "$t" 30 -runs=2000 -seed=1 >"$build/fuzz_$t.log" 2>&1; then
    tail -n 40 "$build/fuzz_$t.log"
    exit 1
  fi
  grep -E "^(Done|stat::number_of_executed_units)" "$build/fuzz_$t.log" || true
done
