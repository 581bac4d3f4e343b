#!/usr/bin/env bash
# Copies the fixture workspace to SCRATCH with a mistake planted in its script, then runs Neovim
# headless on it with editors/vim and editors/neovim on its runtime path.
# Usage: check_neovim.sh SERVER SCRATCH. Exits 77 when nvim is missing.
set -euo pipefail
server=$(realpath "$1") scratch=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
command -v nvim >/dev/null || { echo "nvim is not installed"; exit 77; }
rm -rf "$scratch"
mkdir -p "$scratch"
cp -r "$here/workspace/." "$scratch/"
sed -i 's/^print level(hz)$/print levle(hz)/' "$scratch/song.lx"
cd "$scratch"
LUVEX_LSP=$server LUVEX_SCRIPT=$scratch/song.lx LUVEX_LIB_PATH= HOME=$scratch XDG_CONFIG_HOME=$scratch \
  XDG_DATA_HOME=$scratch XDG_STATE_HOME=$scratch timeout 60 nvim --headless -u NONE -i NONE -n \
  --cmd "set rtp^=$source_dir/editors/vim,$source_dir/editors/neovim" \
  -c "luafile $here/check_neovim.lua" </dev/null
