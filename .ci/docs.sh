#!/usr/bin/env bash
# Checks that the code keeps its format and passes clang-tidy, that the
# manual page is clean, that the README's example lines and the picture
# docs/example.png are what the program really writes for the bundled
# example, and that the Debian package holds a working program.
#
#   .ci/docs.sh            run every check
#   .ci/docs.sh --update   also write docs/example.png anew from the program's output
set -euo pipefail
cd "$(dirname "$0")/.."

update=false
[ "${1:-}" = "--update" ] && update=true

packages=(cmake ninja-build g++ clang-format clang-tidy mandoc gnuplot-nox python3 dpkg-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=build/ci-docs
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

step_start=0
step() {
  step_start=$(date +%s%N)
  printf '== %s\n' "$1"
}
done_step() {
  local tenths=$((($(date +%s%N) - step_start) / 100000000))
  printf '   ok (%d.%d s)\n' $((tenths / 10)) $((tenths % 10))
}
fail() {
  printf 'FAILED: %s\n' "$*" >&2
  exit 1
}
# Runs a command with its output shown only when it fails.
quiet() {
  "$@" >"$scratch/log" 2>&1 || { cat "$scratch/log" >&2; fail "$*"; }
}

step "clang-format --dry-run -Werror over every C++ file"
mapfile -t cxx_files < <(git ls-files '*.cpp' '*.h' '*.hpp' '*.cc')
clang-format --dry-run -Werror "${cxx_files[@]}"
done_step

step "the program alone: Release, BUILD_TESTING=OFF"
quiet cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
quiet cmake --build "$build"
program="$build/qel2txt"
done_step

step "clang-tidy over the program's sources"
mapfile -t tidy_files < <(git ls-files 'converter/*.cpp' 'number_format/*.cpp' 'platform/*.cpp')
# Only the files of this build (the other host's platform code is not compiled here).
compiled=()
for f in "${tidy_files[@]}"; do
  grep -q "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" && compiled+=("$f")
done
if ! printf '%s\n' "${compiled[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet \
  >"$scratch/tidy" 2>&1; then
  grep -v 'warnings\? generated\.$' "$scratch/tidy" >&2 || true
  fail "clang-tidy reported findings"
fi
done_step

step "mandoc -T lint docs/qel2txt.1"
mandoc -T lint -W warning docs/qel2txt.1
done_step

step "examples/make_example.py writes examples/damped.qel byte for byte"
python3 examples/make_example.py "$scratch/damped.qel"
cmp "$scratch/damped.qel" examples/damped.qel || fail "examples/damped.qel is not what make_example.py writes"
done_step

step "the example converts; the README shows its real lines"
"$program" "$scratch/damped" >"$scratch/messages" || fail "qel2txt exited with status $?"
[ ! -s "$scratch/messages" ] || fail "qel2txt printed: $(cat "$scratch/messages")"
size=$(stat -c %s "$scratch/damped.txt")
[ "$size" -eq $((400 * 49)) ] || fail "damped.txt holds $size bytes, not 400 lines of 49"
# The fenced block after the marker line holds lines of the output, which the
# output must contain exactly (each followed by CR LF) at the stated line.
tr -d '\r' <"$scratch/damped.txt" >"$scratch/damped.lf"
readme_lines=$(awk '/<!-- example-lines -->/ {m = 1; next} m && /^```/ {if (f) exit; f = 1; next} m && f' README.md)
[ -n "$readme_lines" ] || fail "README.md has no example lines after <!-- example-lines -->"
while IFS= read -r line; do
  grep -qxF -- "$line" "$scratch/damped.lf" || fail "README line not in the output: [$line]"
done <<<"$readme_lines"
done_step

step "docs/example.png re-renders from the output by docs/plot.gp"
gnuplot -e "data='$scratch/damped.txt'; output='$scratch/example.png'" docs/plot.gp
gnuplot -e "data='$scratch/damped.txt'; output='$scratch/again.png'" docs/plot.gp
cmp -s "$scratch/example.png" "$scratch/again.png" || fail "gnuplot does not draw the same PNG twice"
if $update; then
  cp "$scratch/example.png" docs/example.png
  echo "   docs/example.png written"
fi
cmp -s "$scratch/example.png" docs/example.png \
  || fail "docs/example.png is not what docs/plot.gp draws from the program's output (.ci/docs.sh --update)"
done_step

step "cpack -G DEB; the packaged program converts the example"
rm -f "$build"/qel2txt_*.deb
quiet cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build"
deb=$(ls "$build"/qel2txt_*.deb)
contents=$(dpkg-deb -c "$deb")
grep -q ' \./usr/bin/qel2txt$' <<<"$contents" || fail "$deb lacks usr/bin/qel2txt"
grep -q ' \./usr/share/man/man1/qel2txt\.1$' <<<"$contents" || fail "$deb lacks the manual page"
dpkg-deb -f "$deb" Maintainer Depends | sed 's/^/   /'
dpkg-deb -x "$deb" "$scratch/root"
mkdir "$scratch/deb"
cp examples/damped.qel "$scratch/deb/"
"$scratch/root/usr/bin/qel2txt" "$scratch/deb/damped" || fail "the packaged qel2txt exited with status $?"
cmp "$scratch/deb/damped.txt" "$scratch/damped.txt" || fail "the packaged program writes other bytes"
mandoc -T lint -W warning "$scratch/root/usr/share/man/man1/qel2txt.1"
done_step

echo "docs checks passed"
