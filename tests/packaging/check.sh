#!/usr/bin/env bash
# Checks what gets installed: the desktop entry, the AppStream metainfo and
# the man page are valid, and the Debian package holds the program and those
# files, a copyright file and a changelog, nothing built only for testing,
# and depends on the libraries the program links; lintian, when it is
# installed, finds no error and no warning in it, and the program in it is
# hardened and stripped as a Debian package's is. The packaged program,
# started without a display, says so in one line.
#
#   tests/packaging/check.sh BUILD_DIR SOURCE_DIR
#
# Builds the package target in BUILD_DIR. Needs desktop-file-validate
# (desktop-file-utils), appstreamcli (appstream), man (man-db) and
# dpkg-shlibdeps and dpkg-parsechangelog (dpkg-dev).
set -uo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 BUILD_DIR SOURCE_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
source=$(cd "$2" && pwd) || exit 2
data=$source/data
metainfo_id=io.github.velmora.Velmora

failures=0
pass() { echo "PASS: $1"; }
fail() {
  echo "FAIL: $1"
  shift
  # Whatever the tool said, indented under the line that names the check.
  if [[ $# -gt 0 && -n "$1" ]]; then printf '%s\n' "$1" | sed 's/^/      /'; fi
  failures=$((failures + 1))
}
need() {
  command -v "$1" >/dev/null 2>&1 && return 0
  fail "$2: $1 not found (Debian package $3)"
  return 1
}

# --- the data files -------------------------------------------------------

if need desktop-file-validate "desktop file" desktop-file-utils; then
  if out=$(desktop-file-validate "$data/velmora.desktop" 2>&1) && [[ -z "$out" ]]; then
    pass "desktop file validates"
  else
    fail "desktop file validates" "$out"
  fi
fi

if need appstreamcli "metainfo" appstream; then
  # Warnings, infos and hints are advice; only errors fail. appstreamcli
  # itself exits non-zero on warnings too, so its verdict is read from the
  # issue lines, and a run that printed no verdict at all is a failure.
  out=$(appstreamcli validate --no-net "$data/velmora.metainfo.xml" 2>&1)
  rc=$?
  if grep -q '^E:' <<<"$out"; then
    fail "metainfo validates" "$out"
  elif [[ $rc -ne 0 ]] && ! grep -q '^W:' <<<"$out"; then
    fail "metainfo validates (appstreamcli exited $rc)" "$out"
  else
    pass "metainfo validates"
  fi
fi

if need man "man page" man-db; then
  # man --warnings sends groff's complaints to stderr; the page itself must
  # come out too.
  errors=$(MANWIDTH=80 man --warnings -l "$data/velmora.1" 2>&1 >/dev/null)
  rc=$?
  page=$(MANWIDTH=80 man -l "$data/velmora.1" 2>/dev/null)
  if [[ $rc -eq 0 && -z "$errors" ]] && grep -q '^NAME' <<<"$page" && grep -q 'velmora' <<<"$page"; then
    pass "man page renders without warnings"
  else
    fail "man page renders without warnings" "$errors"
  fi
fi

# --- the package ------------------------------------------------------------

need dpkg-shlibdeps "package dependencies" dpkg-dev || true
need dpkg-deb "package contents" dpkg || { echo "FAIL: $failures check(s)"; exit 1; }

# Old packages are removed first, so the one checked is the one just built.
rm -f "$build"/velmora_*.deb
log=$(mktemp)
unpacked=$(mktemp -d)
trap 'rm -f "$log"; rm -rf "$unpacked"' EXIT
# make package builds what the package holds (the program and its manual),
# installs no test packages, and packs; the package target itself builds
# nothing, so no test or benchmark is built for it.
plan=$(make -s -n -C "$source" package BUILD="$build" 2>&1)
if grep -q 'scripts/setup package' <<<"$plan" && ! grep -q 'scripts/setup test' <<<"$plan" &&
   grep -q -- '--target velmora velmora_doc$' <<<"$plan" && [[ $(grep -c 'cmake --build' <<<"$plan") -eq 2 ]]; then
  pass "make package builds only what the package holds"
else
  fail "make package builds only what the package holds" "$plan"
fi
if [[ -f "$build/build.ninja" ]]; then
  packing=$(ninja -C "$build" -t commands package 2>&1)
  if [[ $(wc -l <<<"$packing") -eq 1 ]] && grep -q cpack <<<"$packing"; then
    pass "the package target builds nothing itself"
  else
    fail "the package target builds nothing itself" "$(head -n 5 <<<"$packing")"
  fi
fi
if cmake --build "$build" --target velmora velmora_doc -j "$(nproc)" >"$log" 2>&1 &&
   cmake --build "$build" --target package >>"$log" 2>&1; then
  pass "package builds"
else
  fail "package builds" "$(tail -n 30 "$log")"
fi

debs=("$build"/velmora_*.deb)
if [[ ! -f "${debs[0]}" ]]; then
  fail "package file velmora_*.deb produced in $build"
  echo "FAIL: $failures check(s)"
  exit 1
fi
if [[ ${#debs[@]} -ne 1 ]]; then
  fail "exactly one velmora_*.deb produced" "$(printf '%s\n' "${debs[@]}")"
fi
deb=${debs[0]}
pass "package file $(basename "$deb")"

contents=$(dpkg-deb -c "$deb" 2>&1) || fail "dpkg-deb -c reads the package" "$contents"
# The paths alone, one a line: the sixth field on of each listing line.
paths=$(awk '{ for (i = 6; i <= NF; i++) printf "%s%s", $i, (i < NF ? " " : "\n") }' <<<"$contents")

expect() {
  local what=$1
  shift
  local p
  for p in "$@"; do
    if grep -qxF "$p" <<<"$paths"; then
      pass "package has $what ($p)"
      return
    fi
  done
  fail "package has $what ($*)"
}
expect "the program" ./usr/bin/velmora
expect "the desktop file" ./usr/share/applications/velmora.desktop
expect "the icon" ./usr/share/icons/hicolor/scalable/apps/velmora.svg
expect "the metainfo" "./usr/share/metainfo/$metainfo_id.metainfo.xml"
expect "the man page, compressed" ./usr/share/man/man1/velmora.1.gz
expect "the copyright file" ./usr/share/doc/velmora/copyright
expect "the changelog, compressed" ./usr/share/doc/velmora/changelog.gz

# Nothing built for testing: the simulated board, the test and benchmark
# programs (by pattern, and by the name of every other program the build
# tree holds) and the fuzzers.
unwanted=$(grep -E '(simboard|_tests?$|/tests?/|bench|fuzz)' <<<"$paths" || true)
while IFS= read -r exe; do
  name=$(basename "$exe")
  [[ "$name" == velmora ]] && continue
  unwanted+=$'\n'$(grep -E "/$name\$" <<<"$paths" || true)
done < <(find "$build" -path "$build/_CPack_Packages" -prune -o -path '*/CMakeFiles' -prune \
           -o -type f -perm -u+x ! -name '*.sh' ! -name '*.so*' -print 2>/dev/null)
unwanted=$(sed '/^$/d' <<<"$unwanted" | sort -u)
if [[ -z "$unwanted" ]]; then
  pass "package has no simboard, test, benchmark or fuzzer"
else
  fail "package has no simboard, test, benchmark or fuzzer" "$unwanted"
fi
programs=$(grep -E '^\./usr/(bin|sbin|libexec)/[^/]+$' <<<"$paths" || true)
if [[ "$programs" == ./usr/bin/velmora ]]; then
  pass "velmora is the only program installed"
else
  fail "velmora is the only program installed" "$programs"
fi

depends=$(dpkg-deb -f "$deb" Depends 2>&1)
echo "      Depends: $depends"
for lib in libqt6widgets6 libqt6serialport6 libasound2 libqt6svg6; do
  if grep -qE "(^|[ ,|])$lib( |,|\(|$)" <<<"$depends"; then
    pass "package depends on $lib"
  else
    fail "package depends on $lib"
  fi
done

# --- what the package's files say ------------------------------------------

version=$(dpkg-deb -f "$deb" Version 2>&1)
if dpkg-deb -x "$deb" "$unpacked" 2>"$log"; then
  doc=$unpacked/usr/share/doc/velmora

  # gzip -9n: no file name or time stamp in the header (flag bit 3 clear,
  # bytes 4 to 7 zero), so the same page always gives the same bytes.
  for gz in "$unpacked/usr/share/man/man1/velmora.1.gz" "$doc/changelog.gz"; do
    [[ -f "$gz" ]] || continue
    header=$(od -An -tx1 -N8 "$gz" | tr -d ' \n')
    if [[ "${header:0:4}" == 1f8b ]] && (((0x${header:6:2} & 0x08) == 0)) && [[ "${header:8:8}" == 00000000 ]]; then
      pass "${gz#"$unpacked"} is gzip without name or time stamp"
    else
      fail "${gz#"$unpacked"} is gzip without name or time stamp" "header $header"
    fi
  done

  if need man "installed man page" man-db && [[ -f "$unpacked/usr/share/man/man1/velmora.1.gz" ]]; then
    errors=$(MANWIDTH=80 man --warnings -l "$unpacked/usr/share/man/man1/velmora.1.gz" 2>&1 >/dev/null)
    rc=$?
    page=$(MANWIDTH=80 man -l "$unpacked/usr/share/man/man1/velmora.1.gz" 2>/dev/null)
    if [[ $rc -eq 0 && -z "$errors" ]] && grep -q '^NAME' <<<"$page"; then
      pass "installed man page renders without warnings"
    else
      fail "installed man page renders without warnings" "$errors"
    fi
  fi

  # Without a display the program says so in one line and exits 1, rather
  # than dying in Qt with a core dump: when no display is named at all, and
  # when the one named has no X server behind it. (timeout only keeps a
  # window that did open from holding the run up.)
  program=$unpacked/usr/bin/velmora
  if [[ -x "$program" ]]; then
    free=
    for n in $(seq 990 999); do
      if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then free=$n; break; fi
    done
    for display in "" ":$free"; do
      [[ "$display" == ":" ]] && continue
      if [[ -z "$display" ]]; then
        what="without DISPLAY or WAYLAND_DISPLAY"
        said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 60 "$program" 2>&1 </dev/null)
      else
        what="on DISPLAY=$display, where no X server is"
        said=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" timeout 60 "$program" 2>&1 </dev/null)
      fi
      rc=$?
      if [[ $rc -eq 1 && $(wc -l <<<"$said") -eq 1 && "$said" == velmora:* ]]; then
        pass "the program $what says one line and exits 1 ($said)"
      else
        fail "the program $what says one line and exits 1 (exit $rc)" "$said"
      fi
    done
  fi

  if [[ -f "$doc/copyright" ]]; then
    # The machine-readable form: its format line first, and a licence for
    # every Files paragraph.
    first=$(head -n1 "$doc/copyright")
    if [[ "$first" == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] &&
       grep -q '^Files: \*$' "$doc/copyright" &&
       [[ $(grep -c '^Files:' "$doc/copyright") -le $(grep -c '^License:' "$doc/copyright") ]]; then
      pass "copyright file is machine-readable"
    else
      fail "copyright file is machine-readable" "$(head -n 8 "$doc/copyright")"
    fi
  fi

  if need dpkg-parsechangelog "changelog" dpkg-dev && [[ -f "$doc/changelog.gz" ]]; then
    gunzip -c "$doc/changelog.gz" >"$unpacked/changelog"
    latest=$(dpkg-parsechangelog -l "$unpacked/changelog" -S Version 2>&1)
    if [[ "$latest" == "$version" ]]; then
      pass "changelog's latest entry is the package's version ($version)"
    else
      fail "changelog's latest entry is the package's version ($version)" "$latest"
    fi
  fi
else
  fail "dpkg-deb -x unpacks the package" "$(cat "$log")"
fi

if command -v lintian >/dev/null 2>&1; then
  # Every tag is shown, infos, pedantic and experimental ones too. Errors
  # and warnings fail; so do the tags for a program built without Debian's
  # hardening or stripped less than dh_strip strips, whatever their level
  # (two of them are infos). The other infos and pedantic tags are advice,
  # shown under the verdict. lintian's complaint about being run as root is
  # not about the package.
  out=$(lintian --pedantic --display-info --display-experimental --fail-on error,warning "$deb" 2>&1)
  rc=$?
  out=$(grep -v 'running with root privileges is not recommended' <<<"$out")
  if [[ $rc -eq 0 ]] && ! grep -qE '^[EW]: ' <<<"$out"; then
    pass "lintian finds no error or warning"
  else
    fail "lintian finds no error or warning (exit $rc)" "$out"
  fi
  for tag in hardening-no-bindnow hardening-no-fortify-functions binary-has-unneeded-section; do
    if grep -qw -- "$tag" <<<"$out"; then
      fail "lintian does not report $tag" "$(grep -w -- "$tag" <<<"$out")"
    else
      pass "lintian does not report $tag"
    fi
  done
  advice=$(grep -E '^[IPX]: ' <<<"$out" | grep -vwE 'hardening-no-bindnow|hardening-no-fortify-functions|binary-has-unneeded-section')
  [[ -n "$advice" ]] && printf '%s\n' "$advice" | sed 's/^/      lintian: /'
else
  echo "SKIP: lintian not installed (Debian package lintian; scripts/setup installs it)"
fi

if [[ $failures -eq 0 ]]; then
  echo "PASS: all packaging checks"
  exit 0
fi
echo "FAIL: $failures check(s)"
exit 1
