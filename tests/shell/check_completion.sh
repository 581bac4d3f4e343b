#!/usr/bin/env bash
# Calls each program's bash completion function the way bash does (COMP_WORDS, COMP_CWORD) in a
# scratch folder of scripts, containers and other files, and compares COMPREPLY with what each
# command should offer. Usage: check_completion.sh SHELL_DIR SCRATCH_DIR
set -uo pipefail
shell_dir=$(cd "$1" && pwd) scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/lib.lx" "$scratch/sub" && cd "$scratch" || exit 1
touch song.lx "two words.lx" song.lbin notes.txt sub/inner.lx
for completion in "$shell_dir"/*.bash; do
  # shellcheck source=/dev/null
  source "$completion"
done

status=0
# expect "WANTED, sorted, |-separated" PROGRAM WORD...: completes the last word of
# `PROGRAM WORD...` with the function that PROGRAM's completion registered.
expect() {
  local wanted=$1 function
  shift
  function=$(complete -p "$1" 2>/dev/null | sed -n 's/^complete -F \([^ ]*\) .*/\1/p')
  [ -n "$function" ] || { echo "FAIL: no completion for $1"; status=1; return; }
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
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

# luvex-lint: its options, scripts and containers anywhere, only files after `--`; `--format=`
# split at the '=' as bash splits it, and whole.
expect "--|--format=json|--format=text|--help|--trace" luvex-lint -
expect "--format=json|--format=text" luvex-lint --f
expect "json|text" luvex-lint --format =
expect "json" luvex-lint --format = j
expect "lib.lx|song.lbin|song.lx|sub|two words.lx" luvex-lint ""
expect "song.lbin|song.lx" luvex-lint --trace so
expect "lib.lx|song.lbin|song.lx|sub|two words.lx" luvex-lint song.lx ""
expect "sub/inner.lx" luvex-lint -- sub/
touch -- -odd.lx
expect "-odd.lx" luvex-lint -- -
expect "" luvex-lint -- -odd.lx --t
rm -- -odd.lx

# Each completion file registers its function for the program it is named after.
for completion in "$shell_dir"/*.bash; do
  program=$(basename "$completion" .bash)
  complete -p "$program" 2>/dev/null | grep -q -- " -F _${program//-/_} $program\$" ||
    { echo "FAIL: $program's completion is not registered"; status=1; }
done
cd / && rm -rf "$scratch"
[ $status = 0 ] && echo "completion: ok"
exit $status
