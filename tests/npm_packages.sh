#!/usr/bin/env bash
# Installs the npm packages that a test folder's package-lock.json pins into a folder of the build
# tree, again only when the lock file changed.
# Usage: npm_packages.sh TEST_DIR NPM_DIR WHAT. WHAT names the packages in the failure message.
set -euo pipefail
here=$1 npm_dir=$2 what=$3
mkdir -p "$npm_dir"
if ! cmp -s "$here/package-lock.json" "$npm_dir/package-lock.json" || [ ! -d "$npm_dir/node_modules" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$npm_dir/"
  (cd "$npm_dir" && npm ci --no-audit --no-fund --loglevel=error </dev/null) ||
    { rm -f "$npm_dir/package-lock.json"; echo "npm could not install $what"; exit 1; }
fi
