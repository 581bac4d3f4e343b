#!/usr/bin/env bash
# Copies the fixture workspace to SCRATCH with a mistake planted in its script, runs a batch Emacs
# with eglot and editors/emacs on it (check_eglot.el), then holds what it got against what the
# server answers (check_eglot.py). The server is found as luvex-mode names it, on the PATH.
# Usage: check_eglot.sh SERVER SCRATCH. Exits 77 when emacs or eglot is missing.
set -euo pipefail
server=$(realpath "$1") scratch=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
command -v emacs >/dev/null || { echo "emacs is not installed"; exit 77; }
emacs --batch -q --no-site-file --eval '(progn (package-initialize) (kill-emacs (if (locate-library "eglot") 0 1)))' \
  2>/dev/null || { echo "eglot is not installed"; exit 77; }
rm -rf "$scratch"
mkdir -p "$scratch/bin" "$scratch/home"
cp -r "$here/workspace/." "$scratch/"
sed -i 's/^print level(hz)$/print levle(hz)/' "$scratch/song.lx"
ln -s "$server" "$scratch/bin/luvex-lsp"
cd "$scratch"
PATH=$scratch/bin:$PATH LUVEX_SCRIPT=$scratch/song.lx LUVEX_RESULTS=$scratch/results.json LUVEX_LIB_PATH= \
  HOME=$scratch/home timeout 60 emacs --batch -q --no-site-file -L "$source_dir/editors/emacs" -l "$here/check_eglot.el" \
  </dev/null
/usr/bin/python3 "$here/check_eglot.py" "$scratch/results.json" "$scratch/song.lx"
