# bash completion for luvex-fmt: its options, then Luvex scripts.
_luvex_fmt() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  case $prev in
    --indent) mapfile -t COMPREPLY < <(compgen -W '1 2 3 4 5 6 7 8' -- "$cur"); return 0 ;;
    --lines) return 0 ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--check --diff -i --in-place --indent --lines --help' -- "$cur")
    return 0
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -X '!*.lx' -- "$cur"; compgen -d -- "$cur")
  return 0
}
complete -F _luvex_fmt luvex-fmt
