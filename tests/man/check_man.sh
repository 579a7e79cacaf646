#!/usr/bin/env bash
# Renders the manual pages and fails on any warning or error that groff
# reports for them. Usage: bash tests/man/check_man.sh [MANDIR]
set -euo pipefail
man_dir=${1:-"$(dirname "$0")/../../man"}

if ! command -v groff >/dev/null 2>&1; then
  echo "check_man: groff is not installed (Debian package groff-base)" >&2
  exit 1
fi

status=0
for page in kav.1 kavbuild.1 kavd.1 kavlog.1 kavupdate.1; do
  path="$man_dir/$page"
  if [ ! -s "$path" ]; then
    echo "check_man: $path is missing or empty" >&2
    status=1
    continue
  fi
  # -ww turns on every warning, -z renders without writing the page.
  messages=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$path" 2>&1) || {
    echo "check_man: groff failed on $path" >&2
    status=1
  }
  if [ -n "$messages" ]; then
    echo "check_man: $path:" >&2
    printf '%s\n' "$messages" >&2
    status=1
  fi
  # The page must carry the sections a reader looks for.
  for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
    if ! grep -q "^\.SH \"*$section\"*\$" "$path"; then
      echo "check_man: $path has no $section section" >&2
      status=1
    fi
  done
done
if [ "$status" = 0 ]; then
  echo "check_man: kav.1, kavbuild.1, kavd.1, kavlog.1 and kavupdate.1 render without warnings"
fi
exit "$status"
