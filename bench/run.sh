#!/usr/bin/env bash
# Whole-run benchmark, one command from a clean clone:
#   bench/run.sh [--runs N] [--samples N] [--seed N] [--kind random|signal] [--cores LIST]
#                [--no-peer] [--build LABEL=PROGRAM ...]
# Builds the Release preset and, for each kernel of the ordinate fields this
# processor runs, the same program limited to that kernel
# (-DQEL2TXT_FASTEST_KERNEL, in build/release-KERNEL), makes a seeded
# 10,000,000-sample recording in build/release/bench-run/, then times each
# build against the write limit (bench/write_limit.cpp: the same text from
# memory in the same requests) and cat of its output, in turn, with all
# processors, two and one (--cores all,2,1), and prints the medians, the
# medians of the ratios round by round, the check (--check) of the text just
# converted against its conversion, with all processors, and the peak
# memory, which must stay within 8 MiB. More builds to compare: --build LABEL=PROGRAM. The text files
# (about 490 MB each) are removed at the end.
# Needs cmake, ninja, g++, python3 and the Debian packages time
# (/usr/bin/time) and, for the microbenchmarks, libbenchmark-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target qel2txt qel2txt_stdio_peer qel2txt_write_limit \
  qel2txt_folder_write_limit qel2txt_make_recording >/dev/null
# The kernels the processor runs, from the fastest down: the lanes need
# AVX-512 F, BW, DQ, VL, CD and IFMA, the AVX2 kernel AVX2; every x86-64
# processor runs the x86-64 kernel; the portable one runs everywhere.
flags=$(grep -m1 '^flags' /proc/cpuinfo || true)
has() { for f in "$@"; do [[ " $flags " == *" $f "* ]] || return 1; done; }
builds=()
kernels=()
if has avx512f avx512bw avx512dq avx512vl avx512cd avx512ifma; then kernels+=(lanes); fi
if has avx2; then kernels+=(avx2); fi
if [ "$(uname -m)" = x86_64 ]; then kernels+=(x86-64); fi
kernels+=(portable)
for kernel in "${kernels[@]}"; do
  dir=build/release-$kernel
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQEL2TXT_FASTEST_KERNEL="$kernel" >/dev/null
  cmake --build "$dir" --target qel2txt >/dev/null
  case $kernel in
    lanes) label=lanes ;; avx2) label=AVX2 ;; *) label=$kernel ;;
  esac
  builds+=(--build "$label=$dir/qel2txt")
done
python3 bench/whole_run.py --bin build/release --dir build/release/bench-run "${builds[@]}" "$@"
# Folders of many recordings against the many-file write limit, with all
# processors and with two (bench/folder_run.py; QEL2TXT_FOLDER_RUNS rounds).
echo
python3 bench/folder_run.py --bin build/release --dir build/release/bench-run "${builds[@]}" \
  --runs "${QEL2TXT_FOLDER_RUNS:-5}"
