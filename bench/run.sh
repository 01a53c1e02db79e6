#!/usr/bin/env bash
# Whole-run benchmark, one command from a clean clone:
#   bench/run.sh [--runs N] [--samples N] [--seed N] [--kind random|signal] [--no-peer]
# Builds the Release preset, makes a seeded 10,000,000-sample recording in
# build/release/bench-run/, then times qel2txt, cat of its output and the
# stdio peer alternately and prints medians, ratios and peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target qel2txt qel2txt_stdio_peer qel2txt_make_recording \
  >/dev/null
exec python3 bench/whole_run.py --bin build/release --dir build/release/bench-run "$@"
