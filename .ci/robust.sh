#!/usr/bin/env bash
# Robustness checks: the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer (leaks included), then under ThreadSanitizer,
# then each libFuzzer harness
# for a bounded time (QEL2TXT_FUZZ_SECONDS, 60 by default) from a copy of the
# committed corpus. A crashing input is left in build/fuzz/crashes/; add it
# to fuzz/corpus/<harness>/ once fixed, so the test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

# libFuzzer and clang's sanitizer runtimes.
bash .ci/install.sh clang libclang-rt-14-dev

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
timed "AddressSanitizer and UndefinedBehaviorSanitizer" cmake --workflow --preset asan
# ThreadSanitizer over the whole suite: the run's helper threads, also in the
# real program that the process tests start.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
timed ThreadSanitizer cmake --workflow --preset tsan

cmake --preset fuzz
timed "the fuzzers' build" cmake --build --preset fuzz
seconds=${QEL2TXT_FUZZ_SECONDS:-60}
mkdir -p build/fuzz/crashes
# The harnesses the build made, as fuzz/CMakeLists.txt lists them. They
# are single threads: they run side by side.
mapfile -t harnesses < build/fuzz/fuzz/harnesses.txt
[ ${#harnesses[@]} -gt 0 ] || { echo "no harnesses in build/fuzz/fuzz/harnesses.txt" >&2; exit 1; }
echo "== ${harnesses[*]}: ${seconds} s each, side by side"
fuzzing=$(now)
pids=()
for harness in "${harnesses[@]}"; do
  work=build/fuzz/corpus/$harness
  mkdir -p "$work"
  cp fuzz/corpus/"$harness"/* "$work"/
  build/fuzz/fuzz/"${harness}"_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix=build/fuzz/crashes/"$harness"- "$work" >build/fuzz/"$harness".log 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!harnesses[@]}"; do
  harness=${harnesses[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  echo "== $harness"
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' build/fuzz/"$harness".log || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 build/fuzz/"$harness".log
    failed=$status
  fi
done
printf '== the fuzzers: %s\n' "$(elapsed "$fuzzing")"
exit "$failed"
