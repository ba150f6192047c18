#!/bin/sh
# The interpreter against lua5.4 as whole processes: each program of this
# folder is built into a package (pkgtool) and run by `runner -headless`, and
# the same program runs in lua5.4; the best of several runs' CPU time (user +
# system; perf's task clock where perf can count it, to the millisecond, else
# /usr/bin/time's hundredths) is compared, start-up included. Each package
# runs its program in the creation code of its first room, where a headless
# run ends: no frame is stepped, so no frame-pacing wait is timed. With
# CALLGRIND=1 the machine instructions per loop iteration are counted too and
# shown beside the times (callgrind at two sizes, the difference divided by
# the difference of the sizes, so start-up drops out). The time per iteration
# is found the same way from the best CPU times at the full size and at a
# smaller one (half the size; one less for fib and recursive_locals), so the
# runner's start-up (its graphics device among it) drops out of that column
# as it does from the instruction counts.
#
#   bench/processes/run.sh BUILD_DIR        (a Release build with runner and pkgtool)
# LUA selects the Lua command (default lua5.4); RUNS the number of runs (3);
# INTERLEAVE=1 alternates the runs of ours and Lua at both sizes round by
# round instead of running each command RUNS times in a row (steadier where
# the machine's speed drifts).
# The last column is LuaJIT with its compiler off (LUAJIT, default
# "luajit -joff"; empty to leave it out): the limit an interpreter can reach.
# fib, recursive_locals, tak and script_calls read their arguments through
# the built-in variables argument0..argument2, as a compiler emits them for
# packages without the script-object model. tak's size n runs tak(3n, 2n, n);
# map_grid's, grid_sums' and map_text_keys' sizes are their numbers of cells (rows of 100),
# per iteration is one cell filled and read back; text_scan's size is its
# passes over a text of 43 characters, per iteration is one pass; vector_class's
# size is its object literals, per iteration one literal made and two method
# calls (its package has the script-object model on); particle_arrays' size is its frames
# of 1000 particles (per iteration one frame), grid_2d's its rows of 500 cells (per iteration one
# row, filled and summed four times), array_sort's the length of its array (per iteration one
# element, the sort's cost per element growing with the length); with_instances'
# size is its moves of 1,000 instances, per iteration is one move of them all
# (with_instances.py prints what both print). The Lua programs are written as a
# Lua programmer writes them (numeric for, local).
set -eu
BUILD=${1:?usage: run.sh BUILD_DIR}
HERE=$(cd "$(dirname "$0")" && pwd)
LUA=${LUA:-lua5.4}
LUAJIT=${LUAJIT-luajit -joff}
RUNS=${RUNS:-3}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# name:full size (PROGRAMS overrides the list)
PROGRAMS=${PROGRAMS:-"numeric_loop:100000000 fib:32 recursive_locals:32 script_calls:10000000 builtin_calls:10000000 string_concat:100000 array_fill:10000000 tak:9 map_grid:1000000 grid_sums:1000000 map_text_keys:1000000 string_builtins:10000000 hud_line:10000000 particles:200000 text_scan:200000 vector_class:20000 particle_arrays:1000 grid_2d:500 array_sort:32000 with_instances:1000"}

instantiate() {  # file size -> text with the size filled in
  last=$(($2 - 1))
  sed -e "s/@N@/$2/g" -e "s/@LAST@/$last/g" -e "s/@ROWS@/$(($2 / 100))/g" -e "s/@PUSHES@/$(($2 - 100))/g" "$1"
}

if perf stat -e task-clock -x, true >/dev/null 2>&1; then TASK_CLOCK=1; else TASK_CLOCK=0; fi

least() {  # best-so-far (may be empty) time -> the smaller
  awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'
}

cpu() {  # command... -> best CPU seconds over RUNS runs
  best=""
  i=0
  while [ $i -lt "$RUNS" ]; do
    if [ "$TASK_CLOCK" = 1 ]; then
      perf stat -e task-clock -x, -o "$WORK/time.txt" "$@" >/dev/null 2>&1
      t=$(grep task-clock "$WORK/time.txt" | awk -F, '{printf "%.4f", $1 / 1000}')
    else
      /usr/bin/time -o "$WORK/time.txt" -f "%U %S" "$@" >/dev/null 2>&1
      t=$(tail -1 "$WORK/time.txt" | awk '{print $1 + $2}')
    fi
    best=$(least "$best" "$t")
    i=$((i + 1))
  done
  echo "$best"
}

ours() {  # name size -> the runner command line
  instantiate "$HERE/$1.txt" "$2" > "$WORK/$1_$2.txt"
  "$BUILD/tools/pkgtool" build "$WORK/$1_$2.txt" -o "$WORK/$1_$2.win"
  echo "$BUILD/runner -headless -output $WORK/out.txt -game $WORK/$1_$2.win"
}

theirs() {  # name size [command] -> the Lua command line
  # map_text_keys is grid_sums with its keys named at two places: Lua keeps
  # one copy of each text, so its program is grid_sums' own.
  lua=$1
  if [ "$1" = map_text_keys ]; then lua=grid_sums; fi
  instantiate "$HERE/$lua.lua" "$2" > "$WORK/$1_$2.lua"
  echo "${3:-$LUA} $WORK/$1_$2.lua"
}

instructions() {  # command... -> instructions callgrind counted
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

fib_calls() {  # n -> calls of fib(n) (and of rec(n)): 2 fib(n+1) - 1
  awk -v n="$1" 'BEGIN { a = 0; b = 1; for (i = 0; i < n + 1; i++) { t = a + b; a = b; b = t } printf "%.0f", 2 * a - 1 }'
}

tak_calls() {  # n -> calls of tak(3n, 2n, n) (each argument triple worked out once)
  awk -v n="$1" 'function t(x, y, z,  k, a, b, c, m) {
      k = x "," y "," z
      if (k in calls) { result = value[k]; return calls[k] }
      if (y >= x) { m = 1; result = z }
      else {
        m = 1 + t(x - 1, y, z); a = result
        m += t(y - 1, z, x); b = result
        m += t(z - 1, x, y); c = result
        m += t(a, b, c)
      }
      calls[k] = m; value[k] = result
      return m
    }
    BEGIN { printf "%.0f", t(3 * n, 2 * n, n) }'
}

smaller() {  # name size -> "smaller-size iterations-between"
  case $1 in
    fib | recursive_locals)
      echo "$(($2 - 1)) $(awk -v a="$(fib_calls "$2")" -v b="$(fib_calls $(($2 - 1)))" 'BEGIN { printf "%.0f", a - b }')" ;;
    tak) echo "$(($2 - 1)) $(($(tak_calls "$2") - $(tak_calls $(($2 - 1)))))" ;;
    *) echo "$(($2 / 2)) $(($2 - $2 / 2))" ;;
  esac
}

per_iteration() {  # name -> "ours lua" machine instructions per iteration
  case $1 in
    fib | recursive_locals) small=18; large=20 ;;  # calls grow by 1.618x per step: per call below
    tak) small=5; large=6 ;;
    string_concat) small=5000; large=10000 ;;
    vector_class) small=10000; large=20000 ;;  # its objects live until the step ends
    particle_arrays | grid_2d) small=100; large=200 ;;
    array_sort) small=8000; large=16000 ;;
    with_instances) small=100; large=200 ;;
    *) small=100000; large=200000 ;;
  esac
  o1=$(instructions $(ours "$1" $small)); o2=$(instructions $(ours "$1" $large))
  l1=$(instructions $(theirs "$1" $small)); l2=$(instructions $(theirs "$1" $large))
  case $1 in
    # calls of fib(n) (and of rec(n), which recurses alike): 2 fib(n+1) - 1
    fib | recursive_locals) n=$(( (2 * 10946 - 1) - (2 * 4181 - 1) )) ;;
    tak) n=$(($(tak_calls $large) - $(tak_calls $small))) ;;
    *) n=$((large - small)) ;;
  esac
  awk -v a="$o1" -v b="$o2" -v c="$l1" -v d="$l2" -v k="$n" 'BEGIN { printf "%.0f %.0f", (b - a) / k, (d - c) / k }'
}

if [ "${CALLGRIND:-0}" = 1 ]; then
  printf '%-16s %8s %8s %6s %10s %10s %6s %14s %14s %6s\n' program "ours s" "lua s" ratio "ours ns/it" "lua ns/it" ratio "ours instr/it" "lua instr/it" ratio
else
  printf '%-16s %10s %10s %8s %10s %10s %8s %12s\n' program "ours s" "lua s" ratio "ours ns/it" "lua ns/it" ratio "luajit-joff"
fi
for p in $PROGRAMS; do
  name=${p%%:*}
  size=${p#*:}
  set -- $(smaller "$name" "$size")
  if [ "${INTERLEAVE:-0}" = 1 ]; then
    # Round by round, each of the four commands once: a machine whose speed
    # drifts (a busy neighbour, the clock) then slows all four alike.
    co=$(ours "$name" "$size"); cl=$(theirs "$name" "$size")
    cos=$(ours "$name" "$1"); cls=$(theirs "$name" "$1")
    runs=$RUNS; RUNS=1; o=""; l=""; os=""; ls=""
    k=0
    while [ $k -lt "$runs" ]; do
      o=$(least "$o" "$(cpu $co)"); l=$(least "$l" "$(cpu $cl)")
      os=$(least "$os" "$(cpu $cos)"); ls=$(least "$ls" "$(cpu $cls)")
      k=$((k + 1))
    done
    RUNS=$runs
  else
    o=$(cpu $(ours "$name" "$size"))
    l=$(cpu $(theirs "$name" "$size"))
    os=$(cpu $(ours "$name" "$1"))
    ls=$(cpu $(theirs "$name" "$1"))
  fi
  # nanoseconds per iteration from the two sizes (start-up drops out)
  oi=$(awk -v a="$o" -v b="$os" -v k="$2" 'BEGIN { printf "%.2f", (a - b) * 1e9 / k }')
  li=$(awk -v a="$l" -v b="$ls" -v k="$2" 'BEGIN { printf "%.2f", (a - b) * 1e9 / k }')
  if [ "${CALLGRIND:-0}" = 1 ]; then
    set -- $(per_iteration "$name")
    awk -v n="$name" -v o="$o" -v l="$l" -v oi="$oi" -v li="$li" -v a="$1" -v b="$2" \
      'BEGIN { printf "%-16s %8.3f %8.3f %6.2f %10.2f %10.2f %6.2f %14.0f %14.0f %6.2f\n", n, o, l, o / l, oi, li, (li > 0 ? oi / li : 0), a, b, a / b }'
    continue
  fi
  j=-
  if [ -n "$LUAJIT" ]; then j=$(cpu $(theirs "$name" "$size" "$LUAJIT")); fi
  awk -v n="$name" -v o="$o" -v l="$l" -v oi="$oi" -v li="$li" -v j="$j" \
    'BEGIN { printf "%-16s %10.3f %10.3f %8.2f %10.2f %10.2f %8.2f %12s\n", n, o, l, o / l, oi, li, (li > 0 ? oi / li : 0), j }'
done
