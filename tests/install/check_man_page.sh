#!/usr/bin/env bash
# Renders the manual page with every groff warning enabled, through groff and through man when
# they are installed, and fails on any diagnostic or when the page has no EXAMPLES section. Exits
# 77 when neither is installed.
set -uo pipefail
page=$1
found=0
status=0
grep -qx '\.SH EXAMPLES' "$page" || { echo "$page has no EXAMPLES section"; status=1; }

# Runs a renderer; its standard error must stay empty.
render() {
  local errors
  found=1
  errors=$("$@" 2>&1 >/dev/null) || { echo "$* failed"; status=1; }
  if [ -n "$errors" ]; then
    echo "$*:"
    echo "$errors"
    status=1
  fi
}

if command -v groff >/dev/null; then
  for width in 65 80; do
    render groff -man -Tutf8 -ww -z -rLL=${width}n "$page"
  done
fi
if command -v man >/dev/null; then
  MANWIDTH=80 render man --warnings -l "$page"
fi
[ $found = 1 ] || { echo "neither groff nor man is installed"; exit 77; }
exit $status
