#!/usr/bin/env bash
# Whole-run benchmark, one command from a clean clone:
#   bench/run.sh [--runs N] [--samples N] [--seed N] [--kind random|signal] [--cores LIST]
#                [--no-peer] [--build LABEL=PROGRAM ...]
# Builds the Release preset and the same program without the 512-bit lane
# kernel (build/release-no-lanes), makes a seeded 10,000,000-sample
# recording in build/release/bench-run/, then times each build against cat
# of its output in pairs, in turn, with all processors, two and one
# (--cores all,2,1), and prints the medians, the median of the pairwise
# ratios and the peak memory. More builds to compare: --build LABEL=PROGRAM.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target qel2txt qel2txt_stdio_peer qel2txt_make_recording \
  >/dev/null
cmake -S . -B build/release-no-lanes -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DQEL2TXT_VECTOR_LANES=OFF >/dev/null
cmake --build build/release-no-lanes --target qel2txt >/dev/null
exec python3 bench/whole_run.py --bin build/release --dir build/release/bench-run \
  --build "lanes=build/release/qel2txt" --build "no lanes=build/release-no-lanes/qel2txt" "$@"
