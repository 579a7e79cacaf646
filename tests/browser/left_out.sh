#!/usr/bin/env bash
# Without Chromium the browser tests are left out with a word (status 77,
# which ctest counts as skipped), except in CI, where that fails.
#   left_out.sh RUN_SH ARGS...
set -uo pipefail
run=$1
shift
fail=0
for ci in "" true; do
  out=$(CI=$ci KAV_CHROMIUM=/nonexistent/chromium bash "$run" "$@" 2>&1)
  status=$?
  want=$([ "$ci" = true ] && echo 1 || echo 77)
  if [ "$status" != "$want" ]; then
    echo "CI='$ci': status $status, wanted $want: $out"
    fail=1
  fi
  case $out in
    "browser tests"*) ;;
    *) echo "CI='$ci': no word of why: $out"; fail=1 ;;
  esac
done
exit $fail
