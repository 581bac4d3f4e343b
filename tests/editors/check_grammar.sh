#!/usr/bin/env bash
# Installs the TextMate engine (the npm packages of package-lock.json) into a folder of the build
# tree, then tokenizes the examples and the fixture with the grammar.
# Usage: check_grammar.sh GRAMMAR EXAMPLES_DIR NPM_DIR. Exits 77 when node or npm is missing.
set -euo pipefail
grammar=$1 examples=$2 npm_dir=$3
here=$(cd "$(dirname "$0")" && pwd)
for tool in node npm; do
  command -v $tool >/dev/null || { echo "$tool is not installed"; exit 77; }
done
"$here/../npm_packages.sh" "$here" "$npm_dir" "the TextMate engine"
node "$here/grammar_test.js" "$grammar" "$examples" "$here/literals.lx" "$npm_dir/node_modules"
