#!/usr/bin/env bash
# Installs what is needed, builds every test and every fuzz target with
# AddressSanitizer and UndefinedBehaviorSanitizer, then checks, all at once
# over the machine's cores (two checks at a time on two cores):
#   - each test program whole, all its tests in one process, as a developer
#     runs it (every test runs here);
#   - then that program's tests each in a process of its own, as CTest runs
#     them: --each_test_alone (tests/support/test_main.cpp) forks one
#     process per test from the started program, two at a time, so a test
#     gets a fresh process without paying a sanitized program's start.
#     The tests that took a second or more in the whole run (about a tenth
#     of them, nine tenths of the test time) are not run again alone;
#   - the CTest tests that are not a test program's (the layer checks, the
#     replay of the fuzz seeds, the scripts' tests);
#   - each fuzz target briefly from its seeds, so that the fuzz build
#     (scripts/fuzz.sh) keeps compiling and its targets keep running.
# A failure shows its output and makes the command fail. The last line counts
# the tests and the other checks: "N passed, N failed" (each test, each other
# CTest test, each fuzz run; a program's whole run that fails counts once
# more).
#
# From a fresh clone on 2 cores (`taskset -c 0,1 bash .ci/run`) this took
# 29.7 min and 55 CPU minutes on quiet cores when CTest ran each test as a
# sanitized program of its own and every program ran whole after (build 12.5
# min, tests 12.7, programs whole and fuzz runs 4): a program's start cost a
# short test more than the test, and every test ran twice. In this form it
# took 22.2 min and 35.9 CPU minutes (user 31.1, system 4.7) with the machine
# busy (mean load 11 on 8 cores, the run getting 1.6 of its 2 cores): build
# 15.7 min (24.2 CPU minutes), checks 6.4 min (11.7); on 2 quiet cores about
# 18 min.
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
# A warning in the project's code fails the build.
CC=clang CXX=clang++ bash "$root/scripts/build.sh" "$build" "${debug_flags[@]}" -DRUNNER_SANITIZE=ON -DRUNNER_TESTS=ON \
  -DRUNNER_FUZZ=ON -DRUNNER_WARNINGS_AS_ERRORS=ON -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld

cores=$(nproc)
# Checks that run at once. Many tests spend much of their time waiting, so
# each program's tests alone run two at a time (TEST_ALONE_JOBS).
slots=${TEST_SLOTS:-$cores}
alone_jobs=${TEST_ALONE_JOBS:-2}
# A test that took this many seconds or more in its program's whole run is
# not run alone again (TEST_ALONE_BELOW; 0 runs every test alone).
alone_below=${TEST_ALONE_BELOW:-1}
logs=$build/check_logs
rm -rf "$logs"
mkdir -p "$logs"
: >"$logs/results.txt"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export RUNNER_ROOT=$root RUNNER_BUILD=$build RUNNER_LOGS=$logs RUNNER_ALONE_JOBS=$alone_jobs RUNNER_ALONE_BELOW=$alone_below

# One check: "program PROGRAM", "ctest" or "fuzz TARGET". Its output goes
# to a log of its own; its outcome is one line of results.txt ("PASSED
# FAILED"), and a failure's output is shown whole (the reports are written
# under a lock so that two never mix).
run_check() {
  local kind=$1 what=${2:-} log status=0 passed=0 failed=0 start name json slow
  name=$kind${what:+_$(basename "$what")}
  log="$RUNNER_LOGS/$name.log"
  start=$SECONDS
  case "$kind" in
    program)
      # The program whole, all its tests in one process, as a developer runs
      # it: a test that leans on what an earlier test of the program left
      # behind, or leaves the process changed for the next, fails here
      # though it passes alone.
      json="$RUNNER_LOGS/$name.json"
      (cd "$RUNNER_BUILD/tests" && timeout 1200 "$what" --gtest_brief=1 --gtest_output="json:$json") >"$log" 2>&1 ||
        status=$?
      if [ "$status" != 0 ]; then failed=1; fi
      # Then each test in a process of its own, where CTest runs them, but
      # for the tests that took RUNNER_ALONE_BELOW seconds or more whole: a
      # tenth of the tests, nine tenths of the time (loops to the stack's
      # limit, simulations, runs of the runner), whose isolation costs their
      # whole run again. Should the whole run have failed, every test runs
      # alone.
      slow=
      if [ "$status" = 0 ] && [ -f "$json" ]; then
        slow=$(python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
print(":".join(s["name"] + "." + t["name"] for s in d["testsuites"] for t in s["testsuite"]
               if float(t["time"].rstrip("s")) >= float(sys.argv[2])))' "$json" "$RUNNER_ALONE_BELOW")
      fi
      local alone_status=0 alone_passed= alone_failed=
      (cd "$RUNNER_BUILD/tests" && "$what" --each_test_alone="$RUNNER_ALONE_JOBS" --gtest_filter="*${slow:+-$slow}") \
        >>"$log" 2>&1 || alone_status=$?
      read -r alone_passed alone_failed < <(tail -n 1 "$log" |
        sed -n 's/^\([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p') || true
      if [ -z "$alone_passed" ]; then alone_passed=0; alone_failed=1; alone_status=1; fi
      # The tests run whole only passed there.
      if [ -n "$slow" ]; then passed=$(( $(tr ':' '\n' <<<"$slow" | wc -l) )); fi
      passed=$((passed + alone_passed))
      failed=$((failed + alone_failed))
      if [ "$status" = 0 ]; then status=$alone_status; fi
      ;;
    ctest)
      # The tests without a folder label: those of no test program.
      (cd "$RUNNER_BUILD" && ctest -LE . --output-on-failure --timeout 300) >"$log" 2>&1 || status=$?
      passed=$(sed -n 's/.* tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\2 \1/p' "$log" |
        awk '{print $1 - $2}')
      failed=$(sed -n 's/.* tests passed, \([0-9]*\) tests failed out of .*/\1/p' "$log")
      if [ -z "$passed" ] || [ -z "$failed" ]; then passed=0; failed=1; status=1; fi
      ;;
    fuzz)
      # A fixed number of runs from a fixed seed keeps the check the same
      # from run to run; the time bound only caps a slow machine.
      FUZZ_BUILD="$RUNNER_BUILD" bash "$RUNNER_ROOT/scripts/fuzz.sh" "$what" 30 -runs=2000 -seed=1 >"$log" 2>&1 ||
        status=$?
      if [ "$status" = 0 ]; then passed=1; else failed=1; fi
      ;;
  esac
  {
    flock 9
    echo "$passed $failed" >>"$RUNNER_LOGS/results.txt"
    if [ "$status" = 0 ]; then
      echo "ok: $kind${what:+ $(basename "$what")} ($((SECONDS - start)) s)"
    else
      echo "FAILED: $kind${what:+ $(basename "$what")} (status $status, $((SECONDS - start)) s), its output:"
      # A program's tests that passed said nothing; those that failed,
      # everything.
      tail -c 400000 "$log"
      echo "end of the output of $kind${what:+ $(basename "$what")}"
    fi
  } 9>>"$RUNNER_LOGS/report.lock"
  return "$status"
}
export -f run_check

# The programs, those with the most tests first, each run alone and whole
# one after the other, so that the long checks start early (the whole run of
# the largest program is the longest single check); the CTest tests and the
# fuzz runs come after the four largest programs.
programs=()
while read -r _ p; do programs+=("$p"); done < <(
  for p in $(find "$build/tests" -maxdepth 1 -type f -name 'test_*' -perm -u+x); do
    echo "$("$p" --gtest_list_tests | grep -c '^  ') $p"
  done | sort -rn)
others() {
  echo "ctest"
  for t in $(cat "$build/fuzz/targets.txt"); do echo "fuzz $t"; done
}
{
  n=0
  for p in "${programs[@]}"; do
    echo "program $p"
    n=$((n + 1))
    if [ "$n" = 4 ]; then others; fi
  done
  if [ "$n" -lt 4 ]; then others; fi
} >"$logs/checks.txt"
status=0
xargs -P "$slots" -L 1 bash -c 'run_check "$@"' _ <"$logs/checks.txt" || status=1
awk '{p += $1; f += $2} END {print p " passed, " f " failed"}' "$logs/results.txt"
exit "$status"
