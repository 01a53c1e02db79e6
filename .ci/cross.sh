#!/usr/bin/env bash
# The other hosts: Windows x86-64 (run under wine), ARM64 and s390x Linux
# (run under qemu's user mode; s390x is big-endian). For each host the test
# suite is cross-built and run through ctest, and the program alone (built
# with -DBUILD_TESTING=OFF) converts the same recordings as the native
# program: the text files must be equal byte for byte.
#
#   .ci/cross.sh [host...]     hosts: windows aarch64 s390x (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

hosts=("$@")
[ ${#hosts[@]} -gt 0 ] || hosts=(windows aarch64 s390x)

# --- Packages a fresh machine lacks ----------------------------------------
packages=(cmake ninja-build g++ python3 googletest)
for host in "${hosts[@]}"; do
  case "$host" in
    windows) packages+=(g++-mingw-w64-x86-64-posix wine wine64) ;;
    aarch64) packages+=(g++-aarch64-linux-gnu qemu-user) ;;
    s390x) packages+=(g++-s390x-linux-gnu qemu-user) ;;
    *) echo "unknown host: $host" >&2; exit 2 ;;
  esac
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
started=$SECONDS
step() { printf '\n== %s (%ds)\n' "$*" $((SECONDS - started)); }

# --- Recordings --------------------------------------------------------------
# The bundled example and a recording made here: the sample values that
# probe the arithmetic (both ends of the range, the run's rounding cases),
# then a fixed pseudo-random sequence over the whole 32-bit range and over
# small magnitudes, then 3 trailing bytes that are no sample.
work=build/cross-compare
rm -rf "$work"
mkdir -p "$work/recordings"
python3 - "$work/recordings/probe.qel" <<'EOF'
import struct, sys
edges = [0, 1, -1, 2, -2, 7, 8, 1000, -1000, 3886, 13847, 8000000, -8000000,
         2**24, 2**24 + 1, 2**31 - 1, -2**31, 2**31 - 2, -2**31 + 1]
state = 20240229
def next_random():
    global state
    state = (state * 6364136223846793005 + 1442695040888963407) % 2**64
    return state >> 32
samples = list(edges)
for i in range(60000):
    r = next_random()
    if r >= 2**31:
        r -= 2**32
    if i % 2:  # small magnitudes too, where the exponent of the field changes
        r >>= next_random() % 31
    samples.append(r)
with open(sys.argv[1], "wb") as f:
    f.write(bytes(range(232)) * 2)  # the 464-byte header, never read
    f.write(struct.pack("<%di" % len(samples), *samples))
    f.write(b"\x7f\x00\x80")
EOF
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

step "native program"
cmake -S . -B build/cross-native -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/cross-native >/dev/null
convert_all "$work/native" "$PWD/build/cross-native/qel2txt"

if [[ " ${hosts[*]} " == *" windows "* ]]; then
  step "wine prefix"
  wineboot --init >/dev/null 2>&1 || true
fi

# Builds both trees of one host: the program alone and the test suite.
build_host() {
  local host=$1
  cmake --preset "$host" -B "build/$host-program" -DBUILD_TESTING=OFF &&
    cmake --build "build/$host-program" &&
    cmake --preset "$host" &&
    cmake --build --preset "$host"
}

# The hosts are built one after the other (each build uses every core) and
# tested side by side (the emulated test programs are slow single threads).
logs=build/cross-logs
rm -rf "$logs"
mkdir -p "$logs"
failed=()
built=()
for host in "${hosts[@]}"; do
  step "$host: build the program alone and the test suite"
  if build_host "$host" >"$logs/$host-build.log" 2>&1; then
    built+=("$host")
  else
    tail -n 40 "$logs/$host-build.log"
    failed+=("$host build")
  fi
done

step "tests of ${built[*]}, side by side"
pids=()
for host in "${built[@]}"; do
  ctest --preset "$host" >"$logs/$host-test.log" 2>&1 &
  pids+=($!)
done
for i in "${!built[@]}"; do
  host=${built[$i]}
  if wait "${pids[$i]}"; then
    echo "$host: $(grep -E 'tests passed' "$logs/$host-test.log")"
    grep -E '^[[:space:]]+[0-9]+ - .*\(Skipped\)' "$logs/$host-test.log" | sed -E "s/^[[:space:]]+[0-9]+ - /  skipped: /" || true
  else
    cat "$logs/$host-test.log"
    failed+=("$host tests")
  fi
done

for host in "${built[@]}"; do
  case "$host" in
    windows) run=(wine "$PWD/build/$host-program/qel2txt.exe") ;;
    aarch64) run=(qemu-aarch64 -L /usr/aarch64-linux-gnu "$PWD/build/$host-program/qel2txt") ;;
    s390x) run=(qemu-s390x -L /usr/s390x-linux-gnu "$PWD/build/$host-program/qel2txt") ;;
  esac
  step "$host: conversions compared with the native program"
  if convert_all "$work/$host" "${run[@]}"; then
    for expected in "$work"/native/*.txt; do
      name=$(basename "$expected")
      if cmp "$expected" "$work/$host/$name"; then
        echo "$name: $(stat -c %s "$expected") bytes, identical"
      else
        failed+=("$host $name")
      fi
    done
  else
    failed+=("$host conversion")
  fi
done

step "done"
if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "all hosts passed: ${hosts[*]}"
