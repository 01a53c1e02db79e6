#!/usr/bin/env bash
# Checks that the code keeps its format and passes clang-tidy, that the
# manual page is clean, that the README's example lines and the picture
# docs/example.png are what the program really writes for the bundled
# example, and that the Debian package holds a working program and passes
# lintian. Every check runs; the script fails at the end when any of them
# failed.
#
#   .ci/docs.sh            run every check
#   .ci/docs.sh --update   also write docs/example.png anew from the program's output
set -euo pipefail
cd "$(dirname "$0")/.."

update=false
[ "${1:-}" = "--update" ] && update=true

packages=(cmake ninja-build g++ clang-format clang-tidy mandoc gnuplot-nox python3 dpkg-dev lintian)
bash .ci/install.sh "${packages[@]}"

build=build/ci-docs
program="$build/qel2txt"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  printf '   %s\n' "$*" >&2
  exit 1
}
# Runs a command with its output shown only when it fails.
quiet() {
  "$@" >"$scratch/log" 2>&1 || { sed 's/^/   /' "$scratch/log" | head -40 >&2; fail "failed: $*"; }
}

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

build_program() {
  quiet cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
  quiet cmake --build "$build"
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

check_manual() {
  mandoc -T lint -W warning docs/qel2txt.1
}

check_recording() {
  python3 examples/make_example.py "$scratch/made.qel"
  cmp "$scratch/made.qel" examples/damped.qel || fail "examples/damped.qel is not what make_example.py writes"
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

# Tags that lintian reports, one per line ("E: tag details"), without its
# warning about running as root.
lintian_tags() {
  local status=0
  lintian "$1" >"$scratch/lintian" 2>&1 || status=$?
  # 0: nothing found; 2: tags at or above the failing level.
  [ "$status" -eq 0 ] || [ "$status" -eq 2 ] || { cat "$scratch/lintian" >&2; return 1; }
  grep -v 'running with root privileges' "$scratch/lintian" | sed -E 's/^([A-Z]): [^ ]+: /\1: /' || true
}

check_package() {
  [ -x "$program" ] || fail "no program built"
  rm -f "$build"/qel2txt_*.deb
  quiet cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build"
  local deb contents
  deb=$(ls "$build"/qel2txt_*.deb)
  contents=$(dpkg-deb -c "$deb")
  local file
  for file in usr/bin/qel2txt usr/share/man/man1/qel2txt.1.gz usr/share/doc/qel2txt/copyright \
    usr/share/doc/qel2txt/changelog.gz; do
    grep -q " \./$file\$" <<<"$contents" || fail "$deb lacks $file"
  done
  echo "   $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
  dpkg-deb -x "$deb" "$scratch/root"
  mkdir "$scratch/deb"
  cp examples/damped.qel "$scratch/deb/"
  "$scratch/root/usr/bin/qel2txt" "$scratch/deb/damped" || fail "the packaged qel2txt exited with status $?"
  cmp "$scratch/deb/damped.txt" "$scratch/damped.txt" || fail "the packaged program writes other bytes"
  mandoc -T lint -W warning "$scratch/root/usr/share/man/man1/qel2txt.1.gz"

  # lintian: with the placeholder maintainer, only its address may be
  # reported (in the Maintainer field and the changelog's signature).
  local maintainer address tags other line
  maintainer=$(dpkg-deb -f "$deb" Maintainer)
  address=${maintainer##*<}
  address=${address%>}
  tags=$(lintian_tags "$deb") || fail "lintian failed"
  [ -z "$tags" ] || printf '   lintian: %s\n' "${tags//$'\n'/$'\n'   lintian: }"
  other=
  while IFS= read -r line; do
    case "$line" in
      "" | "E: bogus-mail-host Maintainer $address" | \
        "E: bogus-mail-host-in-debian-changelog $address "*) ;;
      *) other+="$line"$'\n' ;;
    esac
  done <<<"$tags"
  [ -z "$other" ] || fail "lintian reports more than the placeholder address"
  [ "$address" = "qel2txt@localhost" ] || [ -z "$tags" ] || fail "lintian reports a set maintainer's address"

  # With the maintainer set, as whoever publishes the package does, lintian
  # reports nothing at all.
  local set_maintainer="Package Publisher <publisher@example.org>"
  quiet cmake -S . -B "$build" "-DQEL2TXT_MAINTAINER=$set_maintainer"
  quiet cmake --build "$build"
  rm -f "$build"/qel2txt_*.deb
  quiet cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build"
  local status=0
  [ "$(dpkg-deb -f "$deb" Maintainer)" = "$set_maintainer" ] || status=1
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/qel2txt/changelog.gz | gzip -dc |
    grep -qF -- " -- $set_maintainer  " || status=1
  tags=$(lintian_tags "$deb") || status=1
  quiet cmake -S . -B "$build" -UQEL2TXT_MAINTAINER
  quiet cmake --build "$build"
  [ "$status" -eq 0 ] || fail "the package with a set maintainer failed"
  [ -z "$tags" ] || fail "lintian with a set maintainer: $tags"
  echo "   lintian with the maintainer set: nothing reported"
}

failed=()
run() {
  local name=$1 start tenths status
  shift
  printf '== %s\n' "$name"
  start=$(date +%s%N)
  set +e
  (set -e; "$@") 2>&1
  status=$?
  set -e
  tenths=$((($(date +%s%N) - start) / 100000000))
  if [ "$status" -eq 0 ]; then
    printf '   ok (%d.%d s)\n' $((tenths / 10)) $((tenths % 10))
  else
    printf '   FAILED (%d.%d s)\n' $((tenths / 10)) $((tenths % 10))
    failed+=("$name")
  fi
}

run "clang-format --dry-run -Werror over every C++ file" check_format
run "the program alone: Release, BUILD_TESTING=OFF" build_program
run "clang-tidy over the program's sources" check_tidy
run "mandoc -T lint docs/qel2txt.1" check_manual
run "examples/make_example.py writes examples/damped.qel byte for byte" check_recording
run "the example converts; the README shows its real lines" check_example
run "docs/example.png re-renders from the output by docs/plot.gp" check_picture
run "cpack -G DEB: contents, the packaged program converts the example, lintian" check_package

if [ ${#failed[@]} -gt 0 ]; then
  printf 'docs checks FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "docs checks passed"
