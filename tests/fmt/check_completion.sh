#!/usr/bin/env bash
# Calls luvex-fmt's bash completion the way bash does and compares COMPREPLY with what it offers.
# Usage: check_completion.sh COMPLETION_FILE
set -uo pipefail
# shellcheck source=/dev/null
source "$1"
status=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && touch song.lx notes.txt && mkdir libs
expect() {
  local wanted=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _luvex_fmt
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd '|')
  [ "$got" = "$wanted" ] || { echo "FAIL: '$*' offers '$got', expected '$wanted'"; status=1; }
}
expect "--check" luvex-fmt --ch
expect "--in-place|--indent" luvex-fmt --in
expect "libs|song.lx" luvex-fmt ""
expect "2" luvex-fmt --indent 2
[ "$(complete -p luvex-fmt)" = "complete -F _luvex_fmt luvex-fmt" ] || { echo "FAIL: not registered"; status=1; }
exit $status
