#!/bin/sh
# A Slurm job array that renders a batch: each task is one `luvex run` of frame.lx (or of $SCRIPT)
# with FRAME set to the task's number, so the array's numbers are the frames'. Submit it from the
# folder that holds the script and out/; on a cluster, a folder that every node sees at the same
# path, with luvex on every node's PATH (or $LUVEX naming it):
#   sbatch --array=0-47 render.sbatch
#   sbatch --array=0-47 --wait render.sbatch    returns when every task has ended, with the
#                                               highest exit status of the tasks
# A task gets one core, and its log is out/task_N.log; with --cpus-per-task=4, LUVEX_THREADS
# follows, and each file is made on four threads.
#SBATCH --job-name=luvex-batch
#SBATCH --cpus-per-task=1
#SBATCH --output=out/task_%a.log
export FRAME="$SLURM_ARRAY_TASK_ID"
export LUVEX_THREADS="${SLURM_CPUS_PER_TASK:-1}"
exec "${LUVEX:-luvex}" run "${SCRIPT:-frame.lx}"
