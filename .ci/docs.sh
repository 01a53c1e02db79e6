#!/usr/bin/env bash
# Checks the documents: that the manual page is clean, that the README's
# example lines and the picture docs/example.png are what the program really
# writes for the bundled example, that its --help text is the program's and
# --version prints what it shows, that the manual page's and docs/cluster.md's
# command lines for many files convert, that every repository path the documents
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

# The README's --help text is the program's, and --version prints what the
# README shows: the version, then the processors a run takes and why.
check_usage() {
  [ -x "$program" ] || fail "no program built"
  local shown
  shown=$(awk '/`qel2txt --help` prints:/ {m = 1; next} m && /^```/ {if (f) exit; f = 1; next} m && f' README.md)
  [ -n "$shown" ] || fail "README.md shows no --help text"
  [ "$("$program" --help | tr -d '\r')" = "$shown" ] || fail "README.md's --help text is not the program's"
  local version answer
  version=$(sed -n 's/^project(qel2txt VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
  answer=$("$program" --version | tr -d '\r')
  [[ $answer =~ ^"qel2txt $version"$'\n'"processors: "[0-9]+" ("[0-9]+" in the affinity mask"(", a CPU quota of "[0-9.]+)?")"$ ]] ||
    fail "--version printed: $answer"
  grep -qxF "qel2txt $version" README.md || fail "README.md does not show --version's first line"
}

# The command lines for many files that the manual page and docs/cluster.md
# give, as they stand there, with the program on PATH: each recording's text
# is the bundled example's.
check_many_files() {
  [ -f "$scratch/damped.txt" ] || fail "no converted example"
  local many=$scratch/many line
  mkdir -p "$many/bin" "$many/data/sub folder" "$many/archive"
  ln -s "$PWD/$program" "$many/bin/qel2txt"
  for name in a.qel "b c.qel" "sub folder/d.qel"; do cp examples/damped.qel "$many/data/$name"; done
  line=$(sed -n "s/^\.Dl \$ \(find data .*xargs .*\)/\1/p" docs/qel2txt.1 | sed 's/\\&//g')
  [ -n "$line" ] || fail "the manual page has no find | xargs example"
  (cd "$many" && PATH=$many/bin:$PATH bash -c "$line") || fail "failed: $line"
  for name in a "b c" "sub folder/d"; do
    cmp -s "$many/data/$name.txt" "$scratch/damped.txt" || fail "$line: no right data/$name.txt"
  done
  cp examples/damped.qel "$many/archive/e.qel"
  printf '%s\n' "$many/archive/e.qel" >"$many/recordings.list"
  line=$(grep -oF "xargs -d '\\n' -a recordings.list qel2txt --" docs/cluster.md) ||
    fail "docs/cluster.md has no xargs line"
  (cd "$many" && PATH=$many/bin:$PATH bash -c "$line") || fail "failed: $line"
  cmp -s "$many/archive/e.txt" "$scratch/damped.txt" || fail "$line: no right text"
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
check "the README's --help text and --version's lines are the program's" check_usage
check "the command lines for many files of the manual page and docs/cluster.md" check_many_files
check "every repository path that README.md and docs/*.md name exists" check_paths
check "examples/read_qel.py gives the values the program's text shows" check_reader
checks_done docs
