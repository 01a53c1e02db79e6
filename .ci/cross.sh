#!/usr/bin/env bash
# The other hosts: Windows x86-64 and 32-bit x86 (run under wine, the 32-bit
# one under wine32), ARM64, s390x and 32-bit ARM Linux (run under qemu's user
# mode; s390x is big-endian) and 32-bit x86 Linux (linked statically, run
# directly by the x86-64 kernel). For each host the test suite is
# cross-built and run through ctest, and the program alone (built with
# -DBUILD_TESTING=OFF) converts the same recordings as the native program:
# the text files must be equal byte for byte. For Windows the program is
# taken from the ZIP file that cpack makes, as a user unpacks it.
#
#   .ci/cross.sh [host...]
#
# hosts: s390x aarch64 armhf windows windows-i686 i686 (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/lib.sh

# --- The hosts ---------------------------------------------------------------
# One row a host: its name, which is also its preset's; the Debian packages
# it needs beyond the common ones; what file(1) must call its program. The
# command that runs the host's programs is its toolchain's
# CMAKE_CROSSCOMPILING_EMULATOR (none for i686, run by this kernel itself).
# The slowest checks first, so that they overlap the most builds.
# wine32:i386 makes dpkg take the i386 architecture first (.ci/install.sh).
declare -A host_packages host_kind
all_hosts=()
while IFS='|' read -r name packages kind; do
  name=${name// /}
  [ -n "$name" ] || continue
  all_hosts+=("$name")
  host_packages[$name]=$packages
  host_kind[$name]=${kind# }
done <<'EOF'
s390x        | g++-s390x-linux-gnu qemu-user             | ELF 64-bit MSB .*IBM S/390
aarch64      | g++-aarch64-linux-gnu qemu-user           | ELF 64-bit LSB .*ARM aarch64
armhf        | g++-arm-linux-gnueabihf qemu-user         | ELF 32-bit LSB .*ARM, EABI5
windows      | g++-mingw-w64-x86-64-posix wine wine64    | PE32\+ executable \(console\) x86-64
windows-i686 | g++-mingw-w64-i686-posix wine wine32:i386 | PE32 executable \(console\) Intel 80386
i686         | g++-i686-linux-gnu                        | ELF 32-bit LSB executable, Intel 80386.*statically linked
EOF

hosts=("$@")
[ ${#hosts[@]} -gt 0 ] || hosts=("${all_hosts[@]}")

# --- Packages a fresh machine lacks ----------------------------------------
packages=(cmake ninja-build g++ python3 googletest file)
for host in "${hosts[@]}"; do
  [ -n "${host_packages[$host]+set}" ] || { echo "unknown host: $host" >&2; exit 2; }
  read -ra more <<<"${host_packages[$host]}"
  packages+=("${more[@]}")
done
bash .ci/install.sh "${packages[@]}"

# Wine without its diagnostics, and without offering to install Mono or Gecko
# when it makes a new prefix (nothing here needs them).
export WINEDEBUG=-all
# A prefix of the run's own, made anew: one left in the home directory by
# another wine (a 64-bit prefix from before the 32-bit wine was installed,
# say) can keep every program from starting.
export WINEPREFIX="$PWD/build/wine-prefix"
rm -rf "$WINEPREFIX"
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine gives Windows names to Linux in the locale's character set: in the C
# locale a name beyond ASCII cannot be made at all, so the checks of such
# names run in a UTF-8 locale whatever the caller's environment sets.
export LC_ALL=C.UTF-8
started=$(now)
step() { printf '\n== %s (%s)\n' "$*" "$(elapsed "$started")"; }

# --- Recordings --------------------------------------------------------------
# The bundled example and a recording made here by the benchmarks' generator
# (kind probe): the sample values that probe the arithmetic (both ends of the
# range, the run's rounding cases), then a fixed pseudo-random sequence over
# the whole 32-bit range and over small magnitudes, then 3 trailing bytes
# that are no sample.
work=$PWD/build/cross-compare
rm -rf "$work"
mkdir -p "$work/recordings"
# The recording generator of the benchmarks, built for this machine alone.
g++ -std=c++20 -O2 -I. bench/make_recording.cpp -o "$work/make_recording"
"$work/make_recording" "$work/recordings/probe.qel" 60000 20240229 probe
for example in examples/*.qel; do
  [ -e "$example" ] && cp "$example" "$work/recordings/"
done

# Converts every recording with `$@` (the program, with its emulator) into
# directory $1; the argument is the name without extension.
convert_all() {
  local into=$1; shift
  mkdir -p "$into"
  cp "$work"/recordings/*.qel "$into/"
  local recording name status
  for recording in "$into"/*.qel; do
    name=$(basename "$recording" .qel)
    status=0
    (cd "$into" && "$@" "$name" >"$name.messages") || status=$?
    if [ "$status" -ne 0 ] || [ -s "$into/$name.messages" ]; then
      echo "conversion of $name failed (status $status):"; cat "$into/$name.messages"
      return 1
    fi
  done
}

step "native program (the program preset)"
cmake --preset program >/dev/null
cmake --build --preset program >/dev/null
convert_all "$work/native" "$PWD/build/program/qel2txt"

# A new wine prefix takes half a minute to make: made beside the first
# builds, awaited before the first Windows host.
# One wine server serves the whole run and is ended with it: a server that
# ends when its last program has gone can leave a program that starts in
# that moment without one ("recvmsg: Connection reset by peer"), and the
# two Windows suites start programs side by side.
wine_prefix=
if [[ " ${hosts[*]} " == *" windows"* ]]; then
  step "wine prefix $WINEPREFIX (in the background)"
  mkdir -p "$WINEPREFIX"
  wineserver -p
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  { wineboot --init >/dev/null 2>&1 || true; } &
  wine_prefix=$!
fi

# Builds both trees of one host: the program alone and the test suite; for
# Windows also the program's ZIP file, copied to build/packages/ beside the
# Linux packages (.ci/package.sh).
build_host() {
  local host=$1
  cmake --preset "$host" -B "build/$host-program" -DBUILD_TESTING=OFF &&
    cmake --build "build/$host-program" &&
    case "$host" in
      windows*)
        (cd "build/$host-program" && rm -f qel2txt-*.zip && cpack -G ZIP) &&
          mkdir -p build/packages && cp "build/$host-program"/qel2txt-*.zip build/packages/
        ;;
    esac &&
    cmake --preset "$host" &&
    cmake --build --preset "$host"
}

# The ZIP file unpacked as a user would: one folder holding the program, its
# README.txt (CR LF, for Notepad) and LICENSE.txt, nothing else. Prints the
# unpacked program.
unpack_zip() {
  local host=$1 zip folder
  zip=$(ls "$PWD/build/$host-program"/qel2txt-*.zip)
  rm -rf "$work/$host-zip"
  mkdir -p "$work/$host-zip"
  (cd "$work/$host-zip" && cmake -E tar xf "$zip") || return 1
  folder="$work/$host-zip/$(basename "$zip" .zip)"
  local listing
  listing=$(cd "$work/$host-zip" && find . -mindepth 1 | sort | tr '\n' ' ')
  local name=${folder##*/}
  if [ "$listing" != "./$name ./$name/LICENSE.txt ./$name/README.txt ./$name/qel2txt.exe " ]; then
    echo "$zip holds: $listing" >&2
    return 1
  fi
  local text
  for text in README.txt LICENSE.txt; do
    if grep -qv $'\r$' "$folder/$text"; then
      echo "$zip: $text has lines without CR LF" >&2
      return 1
    fi
  done
  tr -d '\r' <"$folder/LICENSE.txt" | cmp -s - LICENSE || { echo "$zip: LICENSE.txt is not LICENSE" >&2; return 1; }
  echo "$folder/qel2txt.exe"
}

# Sets `run` to the command that runs a host's program: the emulator that
# its toolchain names, then the program.
set_runner() {
  local host=$1 program=$2 toolchain
  toolchain=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "build/$host-program/CMakeCache.txt")
  mapfile -t run < <(cmake "-DTOOLCHAIN=$toolchain" -P .ci/emulator.cmake)
  run+=("$program")
}

# The checks of one built host, run while the next host builds: its test
# suite, then the program (from the ZIP file for Windows) converting the
# recordings, each output compared with the native one. Everything goes to
# the host's log; the status tells whether all passed.
check_host() {
  local host=$1 program status=0
  echo "== test suite"
  # The slowest test under an emulator takes under a minute: one that takes
  # five has hung, and is ended rather than hold the run for its default
  # 25 minutes.
  if ctest --preset "$host" --timeout 300; then
    :
  elif [[ $host == windows* ]]; then
    # Wine under a full machine now and then loses a program that has
    # passed, or cannot start one ("ShellExecuteEx failed"). The tests that
    # failed run once more; a fault of the program fails both times.
    echo "== RETRIED: tests failed under wine and run once more"
    ctest --preset "$host" --timeout 300 --rerun-failed || status=1
  else
    status=1
  fi
  case "$host" in
    windows*) program=$(unpack_zip "$host") || { echo "FAILED: the ZIP file"; return 1; } ;;
    *) program=$PWD/build/$host-program/qel2txt ;;
  esac
  echo "== $(file -b "$program")"
  file -b "$program" | grep -qE "^${host_kind[$host]}" ||
    { echo "FAILED: not a program for $host"; status=1; }
  local -a run
  set_runner "$host" "$program"
  echo "== conversions compared with the native program"
  if convert_all "$work/$host" "${run[@]}"; then
    local expected name
    for expected in "$work"/native/*.txt; do
      name=$(basename "$expected")
      if cmp "$expected" "$work/$host/$name"; then
        echo "$name: $(stat -c %s "$expected") bytes, identical"
      else
        echo "FAILED: $name differs"
        status=1
      fi
    done
  else
    echo "FAILED: conversion"
    status=1
  fi
  return $status
}

# Each host is built in turn (a build uses every core); its checks then run
# in the background, beside the next build, as the emulated test programs
# are slow single threads.
logs=build/cross-logs
rm -rf "$logs"
mkdir -p "$logs"
failed=()
checked=()
pids=()
for host in "${hosts[@]}"; do
  if [[ $host == windows* && -n $wine_prefix ]]; then
    wait "$wine_prefix"
    wine_prefix=
  fi
  case "$host" in
    windows*) step "$host: build the program alone and its ZIP file, then the test suite" ;;
    *) step "$host: build the program alone and the test suite" ;;
  esac
  if build_host "$host" >"$logs/$host-build.log" 2>&1; then
    check_host "$host" >"$logs/$host-check.log" 2>&1 &
    pids+=($!)
    checked+=("$host")
  else
    tail -n 40 "$logs/$host-build.log"
    failed+=("$host build")
  fi
done

step "waiting for the checks of ${checked[*]}"
for i in "${!checked[@]}"; do
  host=${checked[$i]}
  if wait "${pids[$i]}"; then
    echo "$host: $(grep -E 'tests passed' "$logs/$host-check.log")"
    grep -E '^[[:space:]]+[0-9]+ - .*\(Skipped\)' "$logs/$host-check.log" | sed -E "s/^[[:space:]]+[0-9]+ - /  skipped: /" || true
    # A retried suite shows what failed the first time.
    grep -E '^== [A-Z]|identical$|^[[:space:]]+[0-9]+ - .*\((Failed|SEGFAULT|Timeout|Exception)|Error running test' \
      "$logs/$host-check.log" | sed 's/^/  /'
  else
    cat "$logs/$host-check.log"
    failed+=("$host")
  fi
done

step "done"
if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "all hosts passed: ${hosts[*]}"
