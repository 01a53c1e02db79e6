#!/usr/bin/env bash
# Checks the packages that cpack makes of the program alone and leaves them
# in build/packages/:
# - the Debian package: its contents, that the packaged program converts the
#   bundled example as the built one does, and that lintian reports only the
#   placeholder maintainer's address (nothing at all once a maintainer is
#   set);
# - the RPM package and the tarballs for x86-64 and ARM64 Linux, which carry
#   the program linked statically: what they hold, that the RPM package is
#   unsigned unless a key is named (QEL2TXT_RPM_SIGNING_KEY) and that a copy
#   signed with a key of the check's own verifies, that rpmlint reports no
#   error as on a fresh machine, that the static programs start with nothing
#   around them (the x86-64 one in an empty chroot, the ARM64 one under qemu
#   without the cross C library) and convert the example as the built program
#   does, and that Lmod loads the tarball's module wherever it was unpacked.
#
#   .ci/package.sh    (as root: it installs what it needs with apt-get;
#                     QEL2TXT_RPM_SIGNING_KEY=KEY signs the RPM package with
#                     that key of the caller's gpg keyring)
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

bash .ci/install.sh cmake ninja-build g++ mandoc dpkg-dev lintian rpm rpmlint cpio gpg gpg-agent \
  file lmod man-db g++-aarch64-linux-gnu qemu-user

packages=build/packages
mkdir -p "$packages"
rm -f "$packages"/qel2txt_*.deb "$packages"/qel2txt-*.rpm "$packages"/qel2txt-*.tar.gz
# The static programs: the program preset's build and the aarch64 preset's
# cross build, each with -DQEL2TXT_STATIC=ON.
static=build/static
aarch64=build/aarch64-static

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
  cp "$deb" "$packages/"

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

# The project's version, as cpack names the packages.
version() { sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt"; }

# converts_as_built DIR: DIR/damped.txt, which a program wrote from the
# bundled example, holds the bytes that the built program writes.
converts_as_built() {
  if [ ! -f "$scratch/reference/damped.txt" ]; then
    mkdir -p "$scratch/reference"
    cp examples/damped.qel "$scratch/reference/"
    "$program" "$scratch/reference/damped" || fail "qel2txt exited with status $?"
  fi
  cmp "$1/damped.txt" "$scratch/reference/damped.txt" || fail "$1: other bytes than the built program's"
}

build_static() {
  quiet cmake --preset program -B "$static" -DQEL2TXT_STATIC=ON
  quiet cmake --build "$static"
  quiet cmake --preset aarch64 -B "$aarch64" -DBUILD_TESTING=OFF -DQEL2TXT_STATIC=ON
  quiet cmake --build "$aarch64"
  rm -f "$static"/qel2txt-*.rpm "$static"/qel2txt-*.tar.gz "$aarch64"/qel2txt-*.tar.gz
  (cd "$static" && quiet cpack -G "RPM;TGZ")
  (cd "$aarch64" && quiet cpack -G TGZ)
}

check_rpm() {
  local rpm version
  version=$(version)
  rpm=$static/qel2txt-$version-1.x86_64.rpm
  [ -f "$rpm" ] || fail "no $rpm"
  local expected
  expected=$(printf '%s\n' /usr/bin/qel2txt /usr/share/doc/qel2txt /usr/share/doc/qel2txt/README.md \
    /usr/share/licenses/qel2txt /usr/share/licenses/qel2txt/LICENSE /usr/share/man/man1/qel2txt.1.gz)
  [ "$(rpm -qpl "$rpm")" = "$expected" ] || fail "$rpm holds: $(rpm -qpl "$rpm" | tr '\n' ' ')"
  [ "$(rpm -qp --licensefiles "$rpm")" = /usr/share/licenses/qel2txt/LICENSE ] || fail "LICENSE is not marked %license"
  [ "$(rpm -qp --docfiles "$rpm" | grep -v /man/)" = /usr/share/doc/qel2txt/README.md ] || fail "README.md is not marked %doc"
  # The static program needs no library: only rpm's own features.
  local needs
  needs=$(rpm -qpR "$rpm" | grep -v '^rpmlib(' || true)
  [ -z "$needs" ] || fail "the package requires: $needs"
  local info
  info=$(rpm -qpi "$rpm")
  field() { sed -n "s/^$1 *: //p" <<<"$info"; }
  if ! { [ "$(field Name)" = qel2txt ] && [ "$(field Version)" = "$version" ] && [ "$(field Release)" = 1 ] &&
    [ "$(field Architecture)" = x86_64 ] && [ "$(field License)" = MIT ]; }; then
    fail "fields: $(grep -E '^(Name|Version|Release|Architecture|License) ' <<<"$info" | tr -s ' \n' ' ')"
  fi
  [ -n "$(field Summary)" ] || fail "no Summary"
  grep -qx 'qel2txt reads a sample file .*' <<<"$info" || fail "no Description"
  # The Packager is whoever publishes the package (QEL2TXT_MAINTAINER), and
  # while that is the placeholder the vendor, without its bogus address.
  local maintainer packager
  maintainer=$(sed -n 's/^QEL2TXT_MAINTAINER:STRING=//p' "$static/CMakeCache.txt")
  packager=$(rpm -qp --qf '%{PACKAGER}' "$rpm")
  if [ "$maintainer" = "qel2txt developers <qel2txt@localhost>" ]; then
    [ "$packager" = "The qel2txt developers" ] || fail "Packager $packager, though no maintainer is set"
  else
    [ "$packager" = "$maintainer" ] || fail "Packager $packager, not $maintainer"
  fi
  echo "   $(basename "$rpm"): $(field Summary); Packager $packager; Signature $(field Signature)"

  # Signed only with a key that whoever publishes the package names
  # (QEL2TXT_RPM_SIGNING_KEY, as gpg knows it: an address or a key id), from
  # their own keyring; otherwise shipped without a signature, since a key
  # made here would be one that no user can import.
  local key=${QEL2TXT_RPM_SIGNING_KEY:-}
  if [ -n "$key" ]; then
    quiet rpmsign --define "__gpg $(command -v gpg)" --define "_gpg_name $key" --addsign "$rpm"
    gpg --batch --export --armor "$key" >"$scratch/publisher.asc"
    echo "   signed with $key"
  else
    [ "$(field Signature)" = "(none)" ] || fail "the package is signed though no key was named"
  fi
  # That the package takes a signature and rpm verifies it: a copy, signed
  # with a key made for the check, which rpm then knows from a database of
  # the check's own, found through HOME's .rpmmacros.
  (
    export GNUPGHOME=$scratch/gnupg HOME=$scratch/rpm-home
    mkdir -m 700 "$GNUPGHOME"
    mkdir "$HOME" "$scratch/rpmdb"
    echo "%_dbpath $scratch/rpmdb" >"$HOME/.rpmmacros"
    cp "$rpm" "$scratch/signed.rpm"
    quiet gpg --batch --passphrase '' --quick-gen-key "qel2txt check <check@localhost>" rsa2048 sign never
    quiet rpmsign --define "__gpg $(command -v gpg)" --define "_gpg_name check@localhost" --addsign \
      "$scratch/signed.rpm"
    gpg --batch --export --armor check@localhost >"$scratch/key.asc"
    quiet rpmkeys --import "$scratch/key.asc"
    rpm -Kv "$scratch/signed.rpm" | grep -q 'Signature, key ID .*: OK' || fail "the signature does not verify"
  )

  # rpmlint as on a fresh machine, whose rpm database holds no key (but the
  # publisher's, where the package is signed with it): no error (the static
  # program's and the missing signature's, which the rpmlintrc filters,
  # aside); its warnings are shown.
  local status=0 report lint_home=$scratch/lint-home options=()
  mkdir "$lint_home" "$scratch/lint-rpmdb"
  echo "%_dbpath $scratch/lint-rpmdb" >"$lint_home/.rpmmacros"
  if [ -n "$key" ]; then
    quiet env HOME="$lint_home" rpmkeys --import "$scratch/publisher.asc"
    options=(--ignore-unused-rpmlintrc)
  fi
  HOME=$lint_home rpmlint "${options[@]}" -r packaging/qel2txt.rpmlintrc "$rpm" >"$scratch/rpmlint" 2>&1 ||
    status=$?
  # 0: nothing above the threshold; 64: errors.
  [ "$status" -eq 0 ] || [ "$status" -eq 64 ] || { cat "$scratch/rpmlint" >&2; fail "rpmlint failed"; }
  report=$(grep -E '^[^ ]+: [EW]: |packages and' "$scratch/rpmlint" | sed 's/^qel2txt\.x86_64: //')
  printf '   rpmlint: %s\n' "${report//$'\n'/$'\n'   rpmlint: }"
  ! grep -q '^E: ' <<<"$report" || fail "rpmlint reports errors"

  # The packaged program, taken out as rpm would install it.
  mkdir "$scratch/rpm-root" "$scratch/rpm"
  (cd "$scratch/rpm-root" && rpm2cpio "$OLDPWD/$rpm" | cpio -idm --quiet)
  cp examples/damped.qel "$scratch/rpm/"
  "$scratch/rpm-root/usr/bin/qel2txt" "$scratch/rpm/damped" || fail "the packaged qel2txt exited with status $?"
  converts_as_built "$scratch/rpm"
  cp "$rpm" "$packages/"

  # With a maintainer set, the package names them as its Packager.
  local set_maintainer="Package Publisher <publisher@example.org>" named
  quiet cmake -S . -B "$static" "-DQEL2TXT_MAINTAINER=$set_maintainer"
  (cd "$static" && quiet cpack -G RPM -B "$scratch/rpm-maintainer")
  quiet cmake -S . -B "$static" -UQEL2TXT_MAINTAINER
  named=$(rpm -qp --qf '%{PACKAGER}' "$scratch/rpm-maintainer/$(basename "$rpm")")
  [ "$named" = "$set_maintainer" ] || fail "with a maintainer set, the Packager is '$named'"
}

# check_tarball BUILD PROCESSOR KIND: the tarball that cpack made in BUILD
# holds the one folder qel2txt-VERSION/ with the static program (file(1)
# says KIND), the manual page, the licence, the README and the modulefile;
# unpacked into $scratch/PROCESSOR.
check_tarball() {
  local processor=$2 kind=$3 version tarball folder
  version=$(version)
  tarball=$1/qel2txt-$version-linux-$processor.tar.gz
  [ -f "$tarball" ] || fail "no $tarball"
  folder=qel2txt-$version
  local expected
  expected=$(printf '%s\n' "$folder/LICENSE" "$folder/README.md" "$folder/bin/" "$folder/bin/qel2txt" \
    "$folder/modulefiles/" "$folder/modulefiles/qel2txt/" "$folder/modulefiles/qel2txt/$version.lua" \
    "$folder/share/" "$folder/share/man/" "$folder/share/man/man1/" "$folder/share/man/man1/qel2txt.1")
  [ "$(tar -tzf "$tarball" | sort)" = "$expected" ] || fail "$tarball holds: $(tar -tzf "$tarball" | tr '\n' ' ')"
  mkdir "$scratch/$processor"
  tar -xzf "$tarball" -C "$scratch/$processor"
  local root=$scratch/$processor/$folder description
  cmp "$root/LICENSE" LICENSE || fail "$tarball: LICENSE is not the project's"
  cmp "$root/README.md" README.md || fail "$tarball: README.md is not the project's"
  cmp "$root/share/man/man1/qel2txt.1" docs/qel2txt.1 || fail "$tarball: the manual page is not docs/qel2txt.1"
  description=$(file -b "$root/bin/qel2txt")
  grep -qE "^$kind.*, statically linked, .*for GNU/Linux [0-9.]+," <<<"$description" ||
    fail "$tarball: bin/qel2txt is $description"
  echo "   $(basename "$tarball"): statically linked, oldest kernel $(sed -E 's/.*for GNU\/Linux ([0-9.]+),.*/\1/' <<<"$description")"
  cp "$tarball" "$packages/"
}

check_tarballs() {
  check_tarball "$static" x86_64 "ELF 64-bit LSB executable, x86-64"
  check_tarball "$aarch64" aarch64 "ELF 64-bit LSB executable, ARM aarch64"
  local version
  version=$(version)
  cmp "$scratch/x86_64/qel2txt-$version/bin/qel2txt" <(rpm2cpio "$static/qel2txt-$version-1.x86_64.rpm" |
    cpio -i --quiet --to-stdout ./usr/bin/qel2txt) || fail "the RPM package's program is not the tarball's"

  # The x86-64 program in a chroot that holds nothing but itself and the
  # recording: no C library, no /proc, no /dev.
  local jail=$scratch/jail
  mkdir "$jail"
  cp "$scratch/x86_64/qel2txt-$version/bin/qel2txt" examples/damped.qel "$jail/"
  chroot "$jail" /qel2txt damped >"$scratch/messages" 2>&1 || fail "in the chroot: status $?: $(cat "$scratch/messages")"
  [ ! -s "$scratch/messages" ] || fail "in the chroot it printed: $(cat "$scratch/messages")"
  converts_as_built "$jail"

  # The ARM64 program under the qemu that its toolchain found, without the
  # cross C library as a root (-L, QEMU_LD_PREFIX).
  local qemu
  qemu=$(sed -n 's/^QEL_QEMU:FILEPATH=//p' "$aarch64/CMakeCache.txt")
  [ -x "$qemu" ] || fail "no qemu for aarch64"
  mkdir "$scratch/arm64"
  cp examples/damped.qel "$scratch/arm64/"
  (cd "$scratch/arm64" && env -u QEMU_LD_PREFIX "$qemu" "$scratch/aarch64/qel2txt-$version/bin/qel2txt" damped) ||
    fail "under $qemu: status $?"
  converts_as_built "$scratch/arm64"
}

# Lmod, as a login shell on a cluster starts it, loads the module of the
# unpacked x86-64 tarball: the program and its manual page then come from
# that folder.
check_module() {
  local version init folder answers
  version=$(version)
  folder=$scratch/x86_64/qel2txt-$version
  [ -d "$folder" ] || fail "no unpacked tarball"
  init=$(dpkg -L lmod | grep -m 1 '/init/bash$')
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  answers=$(cd "$scratch" && env -i "HOME=$scratch" PATH=/usr/bin:/bin bash -c '
    source "$1" && module use "$2/modulefiles" && module load qel2txt &&
      command -v qel2txt && qel2txt --version | tr -d "\r" | sed -n 1p && man -w qel2txt' bash "$init" "$folder" 2>&1) ||
    fail "module load failed: $answers"
  local expected
  expected=$(printf '%s\n' "$folder/bin/qel2txt" "qel2txt $version" "$folder/share/man/man1/qel2txt.1")
  [ "$answers" = "$expected" ] || fail "after module load: $answers"
  echo "   module load qel2txt: qel2txt $version from $folder"
}

check "the program alone (the program preset)" build_program
check "cpack -G DEB: contents, the packaged program converts the example, lintian" check_package
check "the static programs (x86-64, ARM64), cpack -G RPM and -G TGZ" build_static
check "the RPM package: files, fields, signature, rpmlint, the packaged program converts the example" check_rpm
check "the tarballs: contents, static programs (an empty chroot, qemu without a root)" check_tarballs
check "Lmod loads the module of the unpacked tarball" check_module
checks_done package
