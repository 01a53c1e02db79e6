#!/usr/bin/env bash
# Checks that the code keeps its format and that the program's sources pass
# clang-tidy, over the compile commands of a build of the program alone.
# Every check runs; the script fails at the end when any of them failed.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

bash .ci/install.sh cmake ninja-build g++ clang-format clang-tidy

make_scratch

check_format() {
  local files=() bad=()
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.hpp' '*.cc')
  mapfile -t bad < <(clang-format --dry-run -Werror "${files[@]}" 2>&1 \
    | sed -n 's/^\([^: ]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
  if [ ${#bad[@]} -gt 0 ]; then
    printf '   not formatted: %s\n' "${bad[@]}" >&2
    fail "fix with: clang-format -i ${bad[*]}"
  fi
}

check_tidy() {
  [ -x "$program" ] || fail "no program built"
  # The program's sources that this build compiles (the other host's platform
  # code is not compiled here).
  local files=()
  while IFS= read -r f; do
    grep -q "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" && files+=("$f")
  done < <(git ls-files 'x87/*.cpp' 'number_format/*.cpp' 'lines/*.cpp' 'platform/*.cpp' 'converter/*.cpp' 'command_line/*.cpp')
  if ! printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet \
    >"$scratch/tidy" 2>&1; then
    grep -v 'warnings\? generated\.$' "$scratch/tidy" | sed 's/^/   /' >&2 || true
    fail "clang-tidy reported findings"
  fi
}

check "clang-format --dry-run -Werror over every C++ file" check_format
check "the program alone (the program preset)" build_program
check "clang-tidy over the program's sources" check_tidy
checks_done lint
