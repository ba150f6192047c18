#!/bin/sh
# Start-up of a whole process: `runner -headless` on a package whose room
# creation code prints fib(1), against lua5.4 running the same program. Prints
# the best task-clock (perf stat, milliseconds) over RUNS runs of each, and
# with CALLGRIND=1 also the instructions callgrind counts for the runner.
#
#   bench/processes/startup.sh BUILD_DIR    (a Release build with runner and pkgtool)
# LUA selects the Lua command (default lua5.4); RUNS the number of runs (15).
set -eu
BUILD=${1:?usage: startup.sh BUILD_DIR}
HERE=$(cd "$(dirname "$0")" && pwd)
LUA=${LUA:-lua5.4}
RUNS=${RUNS:-15}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

sed -e 's/@N@/1/g' -e 's/^globinit init$/room rm_bench code=init\nend/' "$HERE/fib.txt" > "$WORK/g1.txt"
"$BUILD/tools/pkgtool" build "$WORK/g1.txt" -o "$WORK/g1.win" >/dev/null
sed -e 's/@N@/1/g' "$HERE/fib.lua" > "$WORK/g1.lua"

best() {  # command... -> best task-clock in milliseconds over RUNS runs
  i=0
  while [ $i -lt "$RUNS" ]; do
    perf stat -e task-clock -x, "$@" 2>&1 >/dev/null | grep task-clock | cut -d, -f1
    i=$((i + 1))
  done | sort -n | head -1
}

printf '%-8s %8s\n' "" "ms CPU"
printf '%-8s %8s\n' runner "$(best "$BUILD/runner" -headless -output /dev/null -game "$WORK/g1.win")"
if command -v "$LUA" >/dev/null 2>&1; then
  printf '%-8s %8s\n' lua "$(best "$LUA" "$WORK/g1.lua")"
fi
if [ "${CALLGRIND:-0}" = 1 ]; then
  n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$BUILD/runner" -headless -output /dev/null \
        -game "$WORK/g1.win" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
  printf '%-8s %8s instructions\n' runner "$n"
fi
