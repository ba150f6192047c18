#!/bin/sh
# Callbacks and data-structure access as whole processes, against the
# idiomatic twin of each program: the ds_map grid against lua5.4, the
# script-object model's array methods with a script callback against
# `node --jitless`. Each package is built (pkgtool) and run by
# `runner -headless`, whose first room's creation code runs the program; the
# best of several runs' CPU time (perf's task clock where perf can count it,
# else user + system) and the peak resident memory of that best run
# (/usr/bin/time's %M, in MB) are shown side by side, with whether both
# printed the same, and the time per element from the best CPU times at the
# size and at half of it (start-up drops out). With CALLGRIND=1 the machine
# instructions per element are counted instead (callgrind at two sizes, the
# difference divided by the difference of the sizes, so start-up drops out).
#
#   bench/callbacks/run.sh BUILD_DIR        (a Release build with runner and pkgtool)
# LUA and NODE select the commands (default lua5.4 and node); RUNS the number
# of runs (3); PROGRAMS the list of name:size (the size is the grid's cells,
# the array's length).
set -eu
BUILD=${1:?usage: run.sh BUILD_DIR}
HERE=$(cd "$(dirname "$0")" && pwd)
LUA=${LUA:-lua5.4}
NODE=${NODE:-node}
RUNS=${RUNS:-3}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

PROGRAMS=${PROGRAMS:-"ds_grid:1000000 sort:100000 map:100000 for_each:100000 filter:100000 reduce:100000"}

# The grid has 100 rows; a size is its number of cells.
instantiate() {  # file size op -> text with the size filled in
  sed -e "s/@N@/$2/g" -e "s/@LAST@/$(($2 - 1))/g" -e "s/@ROWS@/100/g" -e "s/@COLS@/$(($2 / 100))/g" \
    -e "s/@OP@/$3/g" "$1"
}

op_of() {
  case $1 in
    sort) echo 1 ;; map) echo 2 ;; for_each) echo 3 ;; filter) echo 4 ;; reduce) echo 5 ;; *) echo 0 ;;
  esac
}

ours() {  # name size -> the runner command line
  if [ "$1" = ds_grid ]; then src=ds_grid.txt; else src=js_callbacks.txt; fi
  instantiate "$HERE/$src" "$2" "$(op_of "$1")" > "$WORK/$1_$2.txt"
  "$BUILD/tools/pkgtool" build "$WORK/$1_$2.txt" -o "$WORK/$1_$2.win"
  echo "$BUILD/runner -headless -output $WORK/out_$1_$2.txt -game $WORK/$1_$2.win"
}

theirs() {  # name size -> the twin's command line
  if [ "$1" = ds_grid ]; then
    instantiate "$HERE/ds_grid.lua" "$2" 0 > "$WORK/$1_$2.lua"
    echo "$LUA $WORK/$1_$2.lua"
  else
    instantiate "$HERE/js_callbacks.js" "$2" "$(op_of "$1")" > "$WORK/$1_$2.js"
    echo "$NODE --jitless $WORK/$1_$2.js"
  fi
}

if perf stat -e task-clock -x, true >/dev/null 2>&1; then TASK_CLOCK=1; else TASK_CLOCK=0; fi

# The runner appends to its -output file: the file named first is emptied
# before each run, so that it holds the last run's output only ("" for none).
measure() {  # output-file command... -> "best-CPU-seconds peak-MB-of-that-run"; the output of the last run in $WORK/stdout.txt
  output=$1
  shift
  best=""
  mem=""
  i=0
  while [ $i -lt "$RUNS" ]; do
    if [ -n "$output" ]; then rm -f "$output"; fi
    if [ "$TASK_CLOCK" = 1 ]; then
      # perf's task clock counts the CPU time to the millisecond; the peak
      # memory is the measured program's (perf itself stays smaller)
      /usr/bin/time -o "$WORK/time.txt" -f "%U %S %M" perf stat -e task-clock -x, -o "$WORK/clock.txt" "$@" > "$WORK/stdout.txt" 2>/dev/null
      t=$(grep task-clock "$WORK/clock.txt" | awk -F, '{printf "%.4f", $1 / 1000}')
    else
      /usr/bin/time -o "$WORK/time.txt" -f "%U %S %M" "$@" > "$WORK/stdout.txt" 2>/dev/null
      t=$(tail -1 "$WORK/time.txt" | awk '{print $1 + $2}')
    fi
    m=$(tail -1 "$WORK/time.txt" | awk '{printf "%.1f", $3 / 1024}')
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; mem=$m; fi
    i=$((i + 1))
  done
  echo "$best $mem"
}

instructions() {  # command... -> instructions callgrind counted
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

if [ "${CALLGRIND:-0}" = 1 ]; then
  printf '%-10s %14s %14s %8s\n' program "ours instr/el" "twin instr/el" ratio
  for p in $PROGRAMS; do
    name=${p%%:*}
    if [ "$name" = ds_grid ]; then small=20000; large=40000; else small=10000; large=20000; fi
    o1=$(instructions $(ours "$name" $small)); o2=$(instructions $(ours "$name" $large))
    t1=$(instructions $(theirs "$name" $small)); t2=$(instructions $(theirs "$name" $large))
    awk -v n="$name" -v a="$o1" -v b="$o2" -v c="$t1" -v d="$t2" -v k=$((large - small)) \
      'BEGIN { o = (b - a) / k; l = (d - c) / k; printf "%-10s %14.0f %14.0f %8.2f\n", n, o, l, o / l }'
  done
  exit 0
fi

printf '%-10s %8s %10s %8s %8s %10s %10s %8s %8s %8s %8s %6s\n' program size "ours s" "twin s" ratio "ours ns/el" "twin ns/el" ratio "ours MB" "twin MB" ratio same
for p in $PROGRAMS; do
  name=${p%%:*}
  size=${p#*:}
  set -- $(measure "$WORK/out_${name}_$size.txt" $(ours "$name" "$size"))
  o=$1 om=$2
  tr -d '\r' < "$WORK/out_${name}_$size.txt" > "$WORK/ours.txt"
  set -- $(measure "" $(theirs "$name" "$size"))
  t=$1 tm=$2
  if cmp -s "$WORK/ours.txt" "$WORK/stdout.txt"; then same=yes; else same=no; fi
  half=$((size / 2))
  set -- $(measure "$WORK/out_${name}_$half.txt" $(ours "$name" "$half"))
  oh=$1
  set -- $(measure "" $(theirs "$name" "$half"))
  th=$1
  awk -v n="$name" -v s="$size" -v o="$o" -v t="$t" -v oh="$oh" -v th="$th" -v k=$((size - half)) -v om="$om" -v tm="$tm" -v same="$same" \
    'BEGIN { oe = (o - oh) * 1e9 / k; te = (t - th) * 1e9 / k
             printf "%-10s %8d %10.3f %8.3f %8.2f %10.1f %10.1f %8.2f %8.1f %8.1f %8.2f %6s\n", n, s, o, t, (t > 0 ? o / t : 0), oe, te, (te > 0 ? oe / te : 0), om, tm, (tm > 0 ? om / tm : 0), same }'
done
