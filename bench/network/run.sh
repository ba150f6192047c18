#!/bin/sh
# 100,000 framed packets of 64 bytes over 127.0.0.1, client to server in one
# program: through the runtime's network built-ins (bench_network_packets_bench
# of a Release build) and in LÖVE with its socket library. Builds nothing.
# Prints both times and their ratio (ours / LÖVE).
# Usage: bench/network/run.sh build-bench
set -e
build=${1:-build-bench}
here=$(dirname "$0")
# The runtime's debug console reports the connection on the same output.
ours_line=$("$build/bench/bench_network_packets_bench" | grep -o 'ours: .*(best of [0-9]*)')
echo "$ours_line"
love_line=$(love "$here" 2>/dev/null | grep '^love:')
echo "$love_line"
ours=$(echo "$ours_line" | sed -n 's/.* in \([0-9.]*\) s.*/\1/p')
theirs=$(echo "$love_line" | sed -n 's/.* in \([0-9.]*\) s.*/\1/p')
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio (ours / LÖVE): %.2f\n", a / b }'
