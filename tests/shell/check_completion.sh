#!/usr/bin/env bash
# Calls the bash completion function the way bash does (COMP_WORDS, COMP_CWORD) in a scratch
# folder of scripts, containers and other files, and compares COMPREPLY with what each command
# should offer. Usage: check_completion.sh COMPLETION_FILE SCRATCH_DIR
set -uo pipefail
completion=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/lib.lx" "$scratch/sub" && cd "$scratch" || exit 1
touch song.lx "two words.lx" song.lbin notes.txt sub/inner.lx
# shellcheck source=/dev/null
source "$completion"

status=0
# expect "WANTED, sorted, |-separated" WORD...: completes the last word of `WORD...`.
expect() {
  local wanted=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _luvex
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd '|')
  if [ "$got" != "$wanted" ]; then
    echo "FAIL: '$*' offers '$got', expected '$wanted'"
    status=1
  fi
}

expect "build|check|index|repl|run|version" luvex ""
expect "repl|run" luvex r
expect "version" luvex v
expect "lib.lx|song.lbin|song.lx|sub|two words.lx" luvex run ""
expect "lib.lx|song.lbin|song.lx|sub|two words.lx" luvex check ""
expect "song.lbin|song.lx" luvex run so
expect "sub/inner.lx" luvex run sub/
expect "lib.lx|song.lbin|sub" luvex index ""
expect "song.lbin|sub" luvex index s
expect "lib.lx|song.lbin|song.lx|sub|two words.lx" luvex build ""
expect "-o" luvex build song.lx ""
expect "lib.lx|notes.txt|song.lbin|song.lx|sub|two words.lx" luvex build song.lx -o ""
# Nothing after the file, nothing for commands without one, nothing for an unknown command.
expect "" luvex run song.lx ""
expect "" luvex repl ""
expect "" luvex version ""
expect "" luvex Run ""
[ "$(complete -p luvex)" = "complete -F _luvex luvex" ] || { echo "FAIL: not registered"; status=1; }
cd / && rm -rf "$scratch"
[ $status = 0 ] && echo "completion: ok"
exit $status
