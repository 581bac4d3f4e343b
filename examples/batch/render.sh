#!/bin/sh
# Renders frames FIRST to LAST of a batch with GNU parallel: one `luvex run` of frame.lx (or of
# $SCRIPT) a frame, with FRAME set to its number and LUVEX_THREADS=1, as many side by side as
# there are cores. Run it from the folder that holds the script and out/; the options after LAST
# go to parallel:
#   ./render.sh 0 47                            on this machine
#   ./render.sh 0 47 -S 8/node1,8/node2,:       8 at a time on node1 and node2 over ssh, and on
#                                               this machine (:) as many as it has cores
# The other machines need luvex on their PATH (or $LUVEX naming it there) and this folder at the
# same path, as on a cluster's shared file system; $PARALLEL_SSH sets the ssh command. The status
# is parallel's: 0 when every run ended well, and the first failure stops the batch.
set -eu
first=$1
last=$2
shift 2
seq "$first" "$last" | parallel --halt now,fail=1 --workdir "$PWD" "$@" \
  LUVEX_THREADS=1 FRAME={} "${LUVEX:-luvex}" run "${SCRIPT:-frame.lx}"
