#!/usr/bin/env bash
# Instructions per call of every case of bench_lua, counted by callgrind: each case runs
# twice with a fixed number of iterations (BENCH_LUA_ITERATIONS), and the difference of
# the two totals, divided by the extra calls, is the cost of one call (set-up, JIT
# compilation and the benchmark library's own work are the same in both runs). The VM
# seeds its string hashes afresh in every process, so table layouts, and with them a few
# instructions per call, vary between runs: each figure is the median of REPEAT (default
# 3) such differences.
#
#   bench/lua/callgrind.sh [BUILD_DIR]      (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
program="$build/bench/lua/bench_lua"
loop=1000          # calls per iteration (LOOP in LuaBinding_bench.cpp)
low=200 high=400   # iterations of the two runs
repeat="${REPEAT:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

total() {  # total instructions of one run: total FILTER ITERATIONS
    BENCH_LUA_ITERATIONS="$2" valgrind --tool=callgrind --callgrind-out-file="$work/out" \
        "$program" --benchmark_filter="^$1(/|$)" >/dev/null 2>&1
    awk '/^(summary|totals):/ { print $2; exit }' "$work/out"
}

printf '%-44s %s\n' case instructions_per_call
for name in BM_RawMethod BM_BoundMethod BM_BoundMethodOnClassWithProperties \
    BM_RawGet BM_BoundPropertyGet BM_RawSet BM_BoundPropertySet; do
    for jit in 1 0; do
        per_call=()
        for ((r = 0; r < repeat; r++)); do
            a="$(total "$name/jit:$jit" "$low")"
            b="$(total "$name/jit:$jit" "$high")"
            per_call+=("$(awk -v a="$a" -v b="$b" -v n=$(((high - low) * loop)) \
                'BEGIN { printf "%.1f", (b - a) / n }')")
        done
        median="$(printf '%s\n' "${per_call[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
        printf '%-44s %s   (%s)\n' "$name/jit:$jit" "$median" "${per_call[*]}"
    done
done
