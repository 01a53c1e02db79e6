#!/usr/bin/env bash
# One task of a Slurm job array that converts the recordings named in a list:
#
#   sbatch --array=0-K examples/slurm/qel2txt-array.sh LIST [PER_TASK]
#
# LIST holds one path a line (any character but a newline, blanks included;
# relative paths start from the directory the job was submitted in). Task i
# converts lines i*PER_TASK+1 to (i+1)*PER_TASK (PER_TASK 100 by default)
# with one qel2txt command, found as $QEL2TXT or on PATH, on the processors
# the task asked for (--cpus-per-task, 1 when not given), and ends with its
# status: 1 when any of its files failed. The program's messages go to the
# task's log. examples/slurm/submit.sh computes K and submits.
#SBATCH --job-name=qel2txt
#SBATCH --output=qel2txt-%A_%a.out
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: sbatch --array=0-K $0 LIST [PER_TASK]" >&2
  exit 2
fi
list=$1
per_task=${2:-100}
case $per_task in
  '' | *[!0-9]* | 0*)
    echo "qel2txt-array: PER_TASK must be a whole number above 0, not '$per_task'" >&2
    exit 2
    ;;
esac
if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "qel2txt-array: no SLURM_ARRAY_TASK_ID: submit with sbatch --array" >&2
  exit 2
fi
task=$SLURM_ARRAY_TASK_ID

first=$((task * per_task + 1))
last=$(((task + 1) * per_task))
# Each line whole, blanks and all; the list itself may be named like a source.
files=()
mapfile -t files < <(sed -n "${first},${last}p" -- "$list")
# A list that cannot be read fails the task rather than converting nothing.
wait $! || exit 2
if [ ${#files[@]} -eq 0 ]; then
  echo "qel2txt-array: task $task: no line $first in $list" >&2
  exit 0
fi
echo "qel2txt-array: task $task: lines $first to $((first + ${#files[@]} - 1)) of $list" >&2
# Where the program comes from the tarball's module, unpacked on the shared
# file system (docs/cluster.md, "A Slurm job array"), and the submitting shell
# has not loaded it:
#   module use "$HOME/apps/qel2txt-VERSION/modulefiles"
#   module load qel2txt
# As many processors as the task asked for: where Slurm does not bind a task
# to its processors (TaskPlugin=task/none), the program would otherwise see
# every processor of the node. Slurm sets SLURM_CPUS_PER_TASK only for a job
# given --cpus-per-task; a task without it has one processor. After --,
# every name is a file, also one that begins with -.
exec "${QEL2TXT:-qel2txt}" -j "${SLURM_CPUS_PER_TASK:-1}" -- "${files[@]}"
