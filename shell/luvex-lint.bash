# bash completion for luvex-lint: its options, then scripts (.lx) and containers (.lbin). After
# `--` every word is a file.
_luvex_lint() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  local k options=1
  for ((k = 1; k < COMP_CWORD; k++)); do
    [ "${COMP_WORDS[k]}" = -- ] && options=0
  done
  if ((options)); then
    # With '=' among COMP_WORDBREAKS, as bash has it, `--format=js` comes as the three words
    # `--format`, `=` and `js`.
    if [ "$cur" = = ] && [ "$prev" = --format ]; then
      mapfile -t COMPREPLY < <(compgen -W 'text json')
      return 0
    fi
    if [ "$prev" = = ] && ((COMP_CWORD > 1)) && [ "${COMP_WORDS[COMP_CWORD - 2]}" = --format ]; then
      mapfile -t COMPREPLY < <(compgen -W 'text json' -- "$cur")
      return 0
    fi
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W '--trace --format=text --format=json --help --' -- "$cur")
      return 0
    fi
  fi
  # Folders, to walk into, and the files with one of the two extensions.
  compopt -o filenames 2>/dev/null
  local name
  while IFS= read -r name; do
    if [ -d "$name" ] || [[ $name == *.lx || $name == *.lbin ]]; then
      COMPREPLY+=("$name")
    fi
  done < <(compgen -f -- "$cur")
  return 0
}
complete -F _luvex_lint luvex-lint
