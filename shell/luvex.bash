# bash completion for luvex: the command word first, then the file it works on. run, check and
# build take scripts (.lx) and containers (.lbin), index only containers; build's -o takes any path.
_luvex() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W 'run check build index repl version' -- "$cur")
    return 0
  fi
  local -a extensions=()
  case ${COMP_WORDS[1]} in
    run | check) ((COMP_CWORD == 2)) && extensions=(lx lbin) ;;
    index) ((COMP_CWORD == 2)) && extensions=(lbin) ;;
    build)
      if ((COMP_CWORD == 2)); then
        extensions=(lx lbin)
      elif [ "$prev" = -o ]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return 0
      elif ((COMP_CWORD == 3)); then
        mapfile -t COMPREPLY < <(compgen -W '-o' -- "$cur")
        return 0
      fi
      ;;
  esac
  ((${#extensions[@]})) || return 0
  # Folders, to walk into, and the files with one of the extensions.
  compopt -o filenames 2>/dev/null
  local name extension
  while IFS= read -r name; do
    if [ -d "$name" ]; then
      COMPREPLY+=("$name")
      continue
    fi
    for extension in "${extensions[@]}"; do
      if [[ $name == *."$extension" ]]; then
        COMPREPLY+=("$name")
        break
      fi
    done
  done < <(compgen -f -- "$cur")
  return 0
}
complete -F _luvex luvex
