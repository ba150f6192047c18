#!/bin/sh
# Start-up of a whole process: `runner -headless` on a package whose room
# creation code prints fib(1) (and on the same package with one WAV sound it
# never plays, and with the script-object model on), against lua5.4 running
# the same program. Prints
# the best task-clock (perf stat, milliseconds) and the smallest maximum
# resident set (/usr/bin/time, kilobytes) over RUNS runs of each, and with
# CALLGRIND=1 also the instructions callgrind counts for each (the dynamic
# loader's work before main included).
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
# The same package on the audio engine with one WAV sound (a tenth of a
# second of 16-bit mono) that it never plays.
python3 - "$WORK/blip.wav" <<'PY'
import sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(44100)
    w.writeframes(bytes(2 * 4410))
PY
{
  cat "$WORK/g1.txt"
  printf 'options flags=0x4\nend\naudio file "blip.wav"\nsound snd_blip kind=101 file=blip.wav audio=0\n'
} > "$WORK/g2.txt"
"$BUILD/tools/pkgtool" build "$WORK/g2.txt" -o "$WORK/g2.win" >/dev/null

# The same package with the script-object model (and its standard library) on.
sed -e 's/^general$/general\n  object_model/' "$WORK/g1.txt" > "$WORK/g3.txt"
"$BUILD/tools/pkgtool" build "$WORK/g3.txt" -o "$WORK/g3.win" >/dev/null

best() {  # command... -> best task-clock in milliseconds over RUNS runs
  i=0
  while [ $i -lt "$RUNS" ]; do
    perf stat -e task-clock -x, "$@" 2>&1 >/dev/null | grep task-clock | cut -d, -f1
    i=$((i + 1))
  done | sort -n | head -1
}

least_rss() {  # command... -> smallest maximum resident set in kilobytes over RUNS runs
  i=0
  while [ $i -lt "$RUNS" ]; do
    /usr/bin/time -f 'rss %M' "$@" 2>&1 >/dev/null | sed -n 's/^rss //p'
    i=$((i + 1))
  done | sort -n | head -1
}

instructions() {  # command... -> instructions callgrind counts
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

RUNNER="$BUILD/runner -headless -output /dev/null -game $WORK/g1.win"
RUNNER_WAV="$BUILD/runner -headless -output /dev/null -game $WORK/g2.win"
RUNNER_OBJECTS="$BUILD/runner -headless -output /dev/null -game $WORK/g3.win"
HAVE_LUA=0
if command -v "$LUA" >/dev/null 2>&1; then HAVE_LUA=1; fi
CG=${CALLGRIND:-0}

printf '%-8s %8s %8s' "" "ms CPU" "KB RSS"
[ "$CG" = 1 ] && printf ' %12s' instructions
printf '\n'
row() {  # name command...
  name=$1
  shift
  printf '%-8s %8s %8s' "$name" "$(best "$@")" "$(least_rss "$@")"
  [ "$CG" = 1 ] && printf ' %12s' "$(instructions "$@")"
  printf '\n'
}
# shellcheck disable=SC2086
row runner $RUNNER
# shellcheck disable=SC2086
row one-wav $RUNNER_WAV
# shellcheck disable=SC2086
row objects $RUNNER_OBJECTS
if [ "$HAVE_LUA" = 1 ]; then
  row lua "$LUA" "$WORK/g1.lua"
fi
