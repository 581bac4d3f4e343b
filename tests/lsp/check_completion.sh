#!/usr/bin/env bash
# Calls luvex-lsp's bash completion the way bash does and compares COMPREPLY with its options.
# Usage: check_completion.sh COMPLETION_FILE
set -uo pipefail
# shellcheck source=/dev/null
source "$1"
status=0
expect() {
  local wanted=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _luvex_lsp
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd '|')
  [ "$got" = "$wanted" ] || { echo "FAIL: '$*' offers '$got', expected '$wanted'"; status=1; }
}
expect "--help|--stdio" luvex-lsp ""
expect "--stdio" luvex-lsp --s
expect "" luvex-lsp song.lx
[ "$(complete -p luvex-lsp)" = "complete -F _luvex_lsp luvex-lsp" ] || { echo "FAIL: not registered"; status=1; }
exit $status
