# bash completion for luvex-lsp: its options; it takes no files (an editor starts it).
_luvex_lsp() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  mapfile -t COMPREPLY < <(compgen -W '--stdio --help' -- "$cur")
  return 0
}
complete -F _luvex_lsp luvex-lsp
