#!/usr/bin/env bash
# The package benchmarks, scripted comparisons against outside tools:
#   1. unpacking a 256 MiB UPK archive of 2000 files against `cp -r` of the same tree;
#   2. peak memory (VmHWM) of unpacking a 64 MiB and a 1 GiB archive;
#   3. extracting a package whose UPK archive is 256 MiB (compressible) against
#      `7zz x -mmt=1` of the same package;
#   4. hostile archives: time and peak memory of unpacking 200 000 empty entries (the
#      default entry cap), 10 000 empty entries alternating between two directories 2000
#      levels deep, and refusing 5 000 000 empty entries.
# Each timing is the median wall time of BENCH_RUNS runs (default 5) of each side, the two
# sides run alternately, with `sync` and the previous output removed before every run;
# inputs are in the page cache for both sides. The user+system CPU time (median) is shown
# too: on a shared machine it varies less than the wall time.
#
#   bench/package/run.sh [BUILD_DIR]      (default build/release: scripts/build release)
#
# Uses GNU time (/usr/bin/time, Debian package "time").
#
# BENCH_ONLY=unpack, memory, extract or hostile runs one part.
# Needs about 4 GiB of free space in BENCH_TMPDIR (default /tmp).
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${1:-build/release}"
tool="$build/bench/package/bench_package_tool"
pack="$build/apps/brannic-pack/brannic-pack"
runs="${BENCH_RUNS:-5}"
for program in "$tool" "$pack"; do
    if [ ! -x "$program" ]; then
        echo "bench/package: $program is missing; build it first (scripts/build release)" >&2
        exit 1
    fi
done
if ! command -v 7zz >/dev/null; then
    echo "bench/package: 7zz is missing; run scripts/setup" >&2
    exit 1
fi

work=$(mktemp -d "${BENCH_TMPDIR:-/tmp}/brannic-bench-package-XXXXXX")
trap 'rm -rf "$work"' EXIT

MiB=$((1024 * 1024))

# The median of the numbers on standard input.
median() {
    sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# run_timed OUTPUT COMMAND...: removes OUTPUT, syncs, runs COMMAND; prints its wall time
# in seconds and its user+system CPU time.
run_timed() {
    local output="$1"
    shift
    rm -rf "$output"
    sync
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -f "%U %S" -o "$work/cpu" "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" '{ printf "%.4f %.2f\n", e - s, $1 + $2 }' "$work/cpu"
}

# compare OUTPUT_A "COMMAND A" OUTPUT_B "COMMAND B": runs the two alternately, `runs`
# times each, so that both see the same machine load; prints "wall_a wall_b cpu_a cpu_b",
# each the median.
compare() {
    local a_out="$1" a_cmd="$2" b_out="$3" b_cmd="$4"
    : >"$work/a"
    : >"$work/b"
    for _ in $(seq "$runs"); do
        # shellcheck disable=SC2086
        run_timed "$a_out" $a_cmd >>"$work/a"
        # shellcheck disable=SC2086
        run_timed "$b_out" $b_cmd >>"$work/b"
    done
    echo "$(awk '{ print $1 }' "$work/a" | median) $(awk '{ print $1 }' "$work/b" | median)" \
        "$(awk '{ print $2 }' "$work/a" | median) $(awk '{ print $2 }' "$work/b" | median)"
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

# make_upk NAME FILES BYTES random|text: a tree and its UPK archive NAME.upk.
make_upk() {
    "$tool" tree "$work/$1" "$2" "$3" "$4"
    "$pack" upk pack "$work/$1/" "$work/$1.upk" >/dev/null
}

only="${BENCH_ONLY:-all}"
want() {
    [ "$only" = all ] || [ "$only" = "$1" ]
}

if want unpack; then
echo "== unpacking a UPK archive against cp -r (256 MiB, 2000 files)"
make_upk tree256 2000 $((256 * MiB)) random
# Warm both inputs into the page cache.
cat "$work/tree256.upk" >/dev/null
find "$work/tree256" -type f -exec cat {} + >/dev/null
read -r brannic copy brannic_cpu copy_cpu < <(compare \
    "$work/out" "$tool unpack $work/tree256.upk $work/out" \
    "$work/copy" "cp -r $work/tree256 $work/copy")
echo "brannic unpack: ${brannic} s (cpu ${brannic_cpu} s)   cp -r: ${copy} s (cpu ${copy_cpu} s)" \
    "  ratio: $(ratio "$brannic" "$copy") (target <= 1.15)"
rm -rf "$work/out" "$work/copy" "$work/tree256" "$work/tree256.upk"
fi

if want memory; then
echo "== peak memory of unpacking (VmHWM)"
for size in 64 1024; do
    make_upk "mem$size" 2000 $((size * MiB)) random
    rm -rf "$work/mem$size"
    hwm=$("$tool" unpack "$work/mem$size.upk" "$work/out" | awk '/VmHWM/ { print $2 }')
    echo "${size} MiB archive: VmHWM ${hwm} kB"
    rm -rf "$work/out" "$work/mem$size.upk"
done
fi

if want extract; then
echo "== extracting a package against 7zz x -mmt=1 (UPK of 256 MiB, compressible)"
"$tool" tree "$work/text" 2000 $((256 * MiB)) text
"$pack" pkg make "$work/text/" "$work/brannic0.pkg" >/dev/null
rm -rf "$work/text"
ls -l "$work/brannic0.pkg" | awk '{ printf "package: %.1f MiB\n", $5 / 1048576 }'
cat "$work/brannic0.pkg" >/dev/null
read -r brannic sevenzip brannic_cpu sevenzip_cpu < <(compare \
    "$work/out" "$tool extract $work/brannic0.pkg $work/out" \
    "$work/out7" "7zz x -t7z -mmt=1 -y -bd -o$work/out7 $work/brannic0.pkg")
echo "brannic extract7z: ${brannic} s (cpu ${brannic_cpu} s)   7zz x -mmt=1: ${sevenzip} s" \
    "(cpu ${sevenzip_cpu} s)   ratio: $(ratio "$brannic" "$sevenzip") (target <= 1.2)"
fi

if want hostile; then
echo "== hostile archives: unpacking time and peak memory"
"$tool" hostile "$work/hostile"
for name in empties deep many; do
    ls -l "$work/hostile/$name.upk" | awk -v n="$name" '{ printf "%s.upk: %.1f MiB; ", n, $5 / 1048576 }'
    rm -rf "$work/out"
    start=$(date +%s.%N)
    if result=$("$tool" unpack "$work/hostile/$name.upk" "$work/out" 2>&1); then
        outcome="unpacked, $(echo "$result" | awk '/VmHWM/ { print "VmHWM " $2 " kB" }')"
    else
        outcome="refused: $(echo "$result" | tail -n 1 | cut -c1-80)"
    fi
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" -v o="$outcome" 'BEGIN { printf "%.2f s, %s\n", e - s, o }'
done
rm -rf "$work/out" "$work/hostile"
fi
