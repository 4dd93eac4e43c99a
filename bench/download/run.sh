#!/usr/bin/env bash
# Runs the download benchmarks, each in its own process. Build the release preset
# first (scripts/build release); BUILD_DIR overrides where the program is looked for.
set -euo pipefail
cd "$(dirname "$0")/../.."
program="${BUILD_DIR:-build/release}/bench/download/bench_download"
for mode in many paced large memory memory-chunked; do
    "$program" "$mode"
done
