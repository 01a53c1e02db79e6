#!/usr/bin/env bash
# Checks the documents: that the manual page is clean, that the README's
# example lines and the picture docs/example.png are what the program really
# writes for the bundled example, that every repository path the documents
# name exists, and that examples/read_qel.py reads the numbers the program's
# text shows. Every check runs; the script fails at the end when any of them
# failed.
#
#   .ci/docs.sh            run every check
#   .ci/docs.sh --update   also write docs/example.png anew from the program's output
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

update=false
[ "${1:-}" = "--update" ] && update=true

bash .ci/install.sh cmake ninja-build g++ mandoc gnuplot-nox python3 python3-numpy
# The Python that has Debian's numpy (python3 on PATH may be another one).
numpy_python=python3
python3 -c 'import numpy' 2>/dev/null || numpy_python=/usr/bin/python3

make_scratch

check_manual() {
  mandoc -T lint -W warning docs/qel2txt.1
}

check_recording() {
  python3 examples/make_example.py "$scratch/made.qel"
  cmp "$scratch/made.qel" examples/damped.qel || fail "examples/damped.qel is not what make_example.py writes"
  mkdir "$scratch/help"
  (cd "$scratch/help" && python3 "$OLDPWD/examples/make_example.py" --help) | grep -q "damped oscillation" \
    || fail "make_example.py --help does not say what it does"
  [ -z "$(ls -A "$scratch/help")" ] || fail "make_example.py --help wrote a file"
}

check_example() {
  [ -x "$program" ] || fail "no program built"
  cp examples/damped.qel "$scratch/"
  "$program" "$scratch/damped" >"$scratch/messages" || fail "qel2txt exited with status $?"
  [ ! -s "$scratch/messages" ] || fail "qel2txt printed: $(cat "$scratch/messages")"
  local size
  size=$(stat -c %s "$scratch/damped.txt")
  [ "$size" -eq $((400 * 49)) ] || fail "damped.txt holds $size bytes, not 400 lines of 49"
  # The fenced block after the marker line holds lines of the output, each of
  # which the output must contain exactly (followed by CR LF); "..." lines
  # stand for the lines left out.
  local lines
  lines=$(awk '/<!-- example-lines -->/ {m = 1; next} m && /^```/ {if (f) exit; f = 1; next} m && f' README.md)
  [ -n "$lines" ] || fail "README.md has no example lines after <!-- example-lines -->"
  while IFS= read -r line; do
    [ "$line" = "..." ] && continue
    grep -qxF -- "$line"$'\r' "$scratch/damped.txt" || fail "README line not in the output: [$line]"
  done <<<"$lines"
}

check_picture() {
  [ -f "$scratch/damped.txt" ] || fail "no converted example"
  gnuplot -e "data='$scratch/damped.txt'; output='$scratch/example.png'" docs/plot.gp
  gnuplot -e "data='$scratch/damped.txt'; output='$scratch/again.png'" docs/plot.gp
  cmp -s "$scratch/example.png" "$scratch/again.png" || fail "gnuplot does not draw the same PNG twice"
  if $update; then
    cp "$scratch/example.png" docs/example.png
    echo "   docs/example.png written"
  fi
  cmp -s "$scratch/example.png" docs/example.png \
    || fail "docs/example.png is not what docs/plot.gp draws from the program's output (.ci/docs.sh --update)"
}

check_paths() {
  python3 .ci/doc_paths.py
}

check_reader() {
  [ -x "$program" ] || fail "no program built"
  "$numpy_python" tests/read_qel_test.py "$program"
}

check "the program alone (the program preset)" build_program
check "mandoc -T lint docs/qel2txt.1" check_manual
check "examples/make_example.py writes examples/damped.qel byte for byte" check_recording
check "the example converts; the README shows its real lines" check_example
check "docs/example.png re-renders from the output by docs/plot.gp" check_picture
check "every repository path that README.md and docs/*.md name exists" check_paths
check "examples/read_qel.py gives the values the program's text shows" check_reader
checks_done docs
