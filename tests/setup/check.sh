#!/usr/bin/env bash
# Checks scripts/setup against apt and dpkg stand-ins on PATH: on a machine
# that has everything it goes nowhere near apt, whatever dpkg says of the
# packages' states (another apt run may have left one half-configured and
# hold the lock); what is really missing is asked for by name, and a failed
# or incomplete install is reported as a failure.
#
#   tests/setup/check.sh SOURCE_DIR
#
# Expects a machine that scripts/setup has set up.
set -uo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 SOURCE_DIR" >&2
  exit 2
fi
setup=$(cd "$1" && pwd)/scripts/setup
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
pass() { echo "PASS: $1"; }
fail() {
  echo "FAIL: $1"
  if [[ $# -gt 1 && -n "$2" ]]; then printf '%s\n' "$2" | sed 's/^/      /'; fi
  failures=$((failures + 1))
}

if out=$(bash "$setup" --check test 2>&1); then
  pass "this machine has what scripts/setup installs"
else
  fail "this machine has what scripts/setup installs (run scripts/setup first)" "$out"
  echo "FAIL: $failures check(s)"
  exit 1
fi

# The stand-ins. apt-get logs each call and does what APT_DOES says:
# "fail" exits as apt does when the dpkg lock is held, "install" links the
# packages' commands from $work/shelf into the command folder, "nothing"
# reports success and installs nothing.
fakes=$work/fakes
mkdir -p "$fakes" "$work/shelf"
cat >"$fakes/dpkg-query" <<'EOF'
#!/bin/sh
# Every package half-configured, as an interrupted apt run leaves them.
printf 'install ok half-configured'
EOF
cat >"$fakes/apt-get" <<EOF
#!/bin/bash
echo "apt-get \$*" >>"$work/apt.log"
case "\${APT_DOES:-fail}" in
  fail)
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend" >&2
    exit 100 ;;
  install)
    if [[ "\$1" == install ]]; then
      for p in "\$@"; do
        [[ -e "$work/shelf/\$p" ]] && ln -sf "$work/shelf/\$p" "$work/bin/\$p"
      done
    fi
    exit 0 ;;
  nothing) exit 0 ;;
esac
EOF
cat >"$fakes/sudo" <<'EOF'
#!/bin/sh
exec "$@"
EOF
chmod +x "$fakes"/*

# A command folder holding every command on PATH but one, for a machine
# that lacks that one. The package that brings xdotool is named xdotool.
lacking=xdotool
mkdir -p "$work/bin"
IFS=: read -r -a dirs <<<"$PATH"
for d in "${dirs[@]}"; do
  [[ -d "$d" ]] || continue
  for f in "$d"/*; do
    name=${f##*/}
    [[ -x "$f" && ! -e "$work/bin/$name" ]] && ln -s "$f" "$work/bin/$name"
  done
done
real_lacking=$(command -v "$lacking")
rm -f "$work/bin/$lacking" "$work/bin/dpkg-query" "$work/bin/apt-get" "$work/bin/sudo"
ln -s "$real_lacking" "$work/shelf/$lacking"

# run NAME PATH APT_DOES [GROUP]: runs scripts/setup for what the tests
# need, or for GROUP ("" for the program alone); sets rc, out and apt (the
# calls apt-get saw).
run() {
  rm -f "$work/apt.log"
  local groups=(test)
  if (($# > 3)); then groups=(${4:+"$4"}); fi
  out=$(PATH="$2" APT_DOES="$3" bash "$setup" "${groups[@]}" 2>&1)
  rc=$?
  apt=$(cat "$work/apt.log" 2>/dev/null || true)
}

run "everything there" "$fakes:$PATH" fail
if [[ $rc -eq 0 && -z "$apt" ]]; then
  pass "with everything there and every package half-configured, setup succeeds without apt"
else
  fail "with everything there and every package half-configured, setup succeeds without apt (exit $rc)" \
    "$out${apt:+$'\n'$apt}"
fi

# xdotool drives the program in the tests; running the program does not
# need it.
run "lacking, program only" "$fakes:$work/bin" fail ""
if [[ $rc -eq 0 && -z "$apt" ]]; then
  pass "what the program alone needs does not take $lacking"
else
  fail "what the program alone needs does not take $lacking (exit $rc)" "$out${apt:+$'\n'$apt}"
fi

run "lacking, apt locked" "$fakes:$work/bin" fail
if [[ $rc -ne 0 ]] && grep -qE "^apt-get install .* $lacking\$" <<<"$apt" && grep -q "$lacking" <<<"$out"; then
  pass "a missing $lacking is asked for by name, and apt failing fails setup"
else
  fail "a missing $lacking is asked for by name, and apt failing fails setup (exit $rc)" "$out${apt:+$'\n'$apt}"
fi
# Only what is missing is asked for: the words of the install call that
# are not options, after "apt-get install".
asked=$(grep '^apt-get install' <<<"$apt" | tr ' ' '\n' | grep -v '^-' | tail -n +3)
if [[ "$asked" == "$lacking" ]]; then
  pass "only $lacking is asked for"
else
  fail "only $lacking is asked for" "$apt"
fi

run "lacking, apt installs" "$fakes:$work/bin" install
if [[ $rc -eq 0 && -e "$work/bin/$lacking" ]]; then
  pass "once apt has installed $lacking, setup succeeds"
else
  fail "once apt has installed $lacking, setup succeeds (exit $rc)" "$out"
fi
run "installed before" "$fakes:$work/bin" fail
if [[ $rc -eq 0 && -z "$apt" ]]; then
  pass "a second run after the install does not call apt"
else
  fail "a second run after the install does not call apt (exit $rc)" "$out${apt:+$'\n'$apt}"
fi

rm -f "$work/bin/$lacking"
run "lacking, apt claims success" "$fakes:$work/bin" nothing
if [[ $rc -ne 0 ]] && grep -q "still missing.*$lacking" <<<"$out"; then
  pass "an install that leaves $lacking out fails setup"
else
  fail "an install that leaves $lacking out fails setup (exit $rc)" "$out"
fi

if [[ $failures -eq 0 ]]; then
  echo "PASS: all setup checks"
  exit 0
fi
echo "FAIL: $failures check(s)"
exit 1
