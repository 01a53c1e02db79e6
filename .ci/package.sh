#!/usr/bin/env bash
# Checks the Debian package that cpack makes of the program alone: its
# contents, that the packaged program converts the bundled example as the
# built one does, and that lintian reports only the placeholder maintainer's
# address (nothing at all once a maintainer is set).
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

bash .ci/install.sh cmake ninja-build g++ mandoc dpkg-dev lintian

make_scratch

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
  mkdir "$scratch/deb" "$scratch/built"
  cp examples/damped.qel "$scratch/deb/"
  cp examples/damped.qel "$scratch/built/"
  "$scratch/root/usr/bin/qel2txt" "$scratch/deb/damped" || fail "the packaged qel2txt exited with status $?"
  "$program" "$scratch/built/damped" || fail "qel2txt exited with status $?"
  cmp "$scratch/deb/damped.txt" "$scratch/built/damped.txt" || fail "the packaged program writes other bytes"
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

check "the program alone (the program preset)" build_program
check "cpack -G DEB: contents, the packaged program converts the example, lintian" check_package
checks_done package
