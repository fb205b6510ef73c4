#!/usr/bin/env bash
# Builds each layering probe: "allowed:TARGET" must compile, and
# "forbidden:TARGET" must fail for want of the header, which only a layer
# that links the header's layer can see. "links:TARGET" must link, and
# "unlinked:TARGET" must fail for want of a library its layer does not bring.
#
#   tests/layering/check.sh BUILD_DIR KIND:TARGET...
set -uo pipefail
build=$1
shift
failures=0
for probe in "$@"; do
  kind=${probe%%:*}
  target=${probe#*:}
  out=$(cmake --build "$build" --target "$target" 2>&1)
  status=$?
  if [[ $kind == allowed || $kind == links ]]; then
    if ((status == 0)); then echo "PASS: $target builds"; else
      echo "FAIL: $target should build"; printf '%s\n' "$out" | tail -20; failures=$((failures + 1))
    fi
  elif [[ $kind == unlinked ]]; then
    if ((status != 0)) && grep -q 'undefined reference' <<<"$out"; then
      echo "PASS: $target finds no library to link"
    else
      echo "FAIL: $target should fail to link"; printf '%s\n' "$out" | tail -20
      failures=$((failures + 1))
    fi
  else
    if ((status != 0)) && grep -q 'No such file or directory' <<<"$out"; then
      echo "PASS: $target is refused"
    else
      echo "FAIL: $target should fail for want of its header"; printf '%s\n' "$out" | tail -20
      failures=$((failures + 1))
    fi
  fi
done
exit $((failures > 0))
