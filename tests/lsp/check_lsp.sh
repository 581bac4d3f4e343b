#!/usr/bin/env bash
# Installs vscode-jsonrpc (the npm packages of package-lock.json) into a folder of the build tree,
# then drives the server through the protocol with it.
# Usage: check_lsp.sh SERVER LINT NPM_DIR. Exits 77 when node or npm is missing.
set -euo pipefail
server=$(realpath "$1") lint=$(realpath "$2") npm_dir=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
for tool in node npm; do
  command -v $tool >/dev/null || { echo "$tool is not installed"; exit 77; }
done
"$here/../npm_packages.sh" "$here" "$npm_dir" "vscode-jsonrpc"
LUVEX_LSP=$server LUVEX_LINT=$lint LUVEX_NODE_MODULES=$npm_dir/node_modules node --test "$here/lsp_test.mjs" "$here/vscode_extension_test.mjs"
