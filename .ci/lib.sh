# Shared by the CI scripts (sourced): how long a step took, and a list of
# checks that all run, each reported with its time, the script failing at
# the end when any of them failed.

# Nanoseconds since the epoch, for `elapsed`.
now() { date +%s%N; }

# The time since `now` gave $1, in seconds with one decimal: "12.3 s".
elapsed() {
  local tenths=$((($(date +%s%N) - $1) / 100000000))
  printf '%d.%d s' $((tenths / 10)) $((tenths % 10))
}

# timed NAME COMMAND...: runs COMMAND, then prints how long it took; fails
# as it fails.
timed() {
  local name=$1 start
  shift
  start=$(now)
  "$@"
  printf '== %s: %s\n' "$name" "$(elapsed "$start")"
}

# Ends the current check with a message.
fail() {
  printf '   %s\n' "$*" >&2
  exit 1
}

# A scratch folder for the checks, removed when the script ends (sets the
# script's EXIT trap).
make_scratch() {
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
}

# Runs a command with its output shown only when it fails. Its output goes to
# $scratch/log, so $scratch must be set.
quiet() {
  "$@" >"$scratch/log" 2>&1 || { sed 's/^/   /' "$scratch/log" | head -40 >&2; fail "failed: $*"; }
}

# check NAME COMMAND...: runs COMMAND in a subshell that stops at its first
# failure, prints its time and whether it passed, and records a failure in
# `failed`. Later checks still run.
failed=()
check() {
  local name=$1 start status
  shift
  printf '== %s\n' "$name"
  start=$(now)
  set +e
  (set -e; "$@") 2>&1
  status=$?
  set -e
  if [ "$status" -eq 0 ]; then
    printf '   ok (%s)\n' "$(elapsed "$start")"
  else
    printf '   FAILED (%s)\n' "$(elapsed "$start")"
    failed+=("$name")
  fi
}

# The script's ending after its checks: "$1 checks passed", or a failure
# naming the checks that failed.
checks_done() {
  if [ ${#failed[@]} -gt 0 ]; then
    printf '%s checks FAILED: %s\n' "$1" "${failed[@]}"
    exit 1
  fi
  echo "$1 checks passed"
}

# The program alone, as the `program` preset builds it (Release, no tests):
# one build that the scripts share.
build=build/program
program=$build/qel2txt
build_program() {
  quiet cmake --preset program
  quiet cmake --build --preset program
}
