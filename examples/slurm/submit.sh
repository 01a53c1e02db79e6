#!/usr/bin/env bash
# Submits examples/slurm/qel2txt-array.sh over every line of LIST and prints
# the job id:
#
#   examples/slurm/submit.sh LIST [PER_TASK] [sbatch options...]
#
# PER_TASK files a task (100 by default), so K+1 = ceil(lines / PER_TASK)
# tasks. The cluster's MaxArraySize (scontrol show config) bounds the task
# ids; when LIST needs more tasks, PER_TASK is raised until it fits, and the
# value taken is said on standard error. The same LIST, PER_TASK and cluster
# always give the same tasks, so that a task id names the same files again:
# an option --array=IDS submits only those tasks (see failed-tasks.sh).
# Every other option goes to sbatch as it is.
set -euo pipefail

usage() {
  echo "usage: $0 LIST [PER_TASK] [sbatch options...]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
list=$1
shift
per_task=100
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  per_task=$1
  shift
fi
[[ $per_task =~ ^[1-9][0-9]*$ ]] || {
  echo "submit: PER_TASK must be a whole number above 0, not '$per_task'" >&2
  exit 2
}

# The task ids to submit, when given, and every other option for sbatch.
ids=
options=()
while [ $# -gt 0 ]; do
  case $1 in
    --array=*) ids=${1#--array=} ;;
    --array | -a)
      [ $# -ge 2 ] || usage
      ids=$2
      shift
      ;;
    -a?*) ids=${1#-a} ;;
    *) options+=("$1") ;;
  esac
  shift
done

if ! [ -f "$list" ] || ! [ -r "$list" ]; then
  echo "submit: cannot read the list '$list'" >&2
  exit 2
fi
# The tasks read the list by its absolute name: they may start elsewhere
# (sbatch --chdir).
list=$(realpath -e -- "$list")
# Lines, the last one counted also without its newline.
lines=$(sed -n '$=' -- "$list")
lines=${lines:-0}
[ "$lines" -gt 0 ] || {
  echo "submit: the list '$list' is empty" >&2
  exit 2
}

# MaxArraySize bounds the ids: 0 to MaxArraySize - 1.
max_tasks=$(scontrol show config | sed -n 's/^MaxArraySize *= *\([0-9][0-9]*\).*/\1/p')
max_tasks=${max_tasks:-1001}
if [ "$max_tasks" -eq 0 ]; then
  echo "submit: this cluster has job arrays turned off (MaxArraySize=0)" >&2
  exit 2
fi
tasks=$(((lines + per_task - 1) / per_task))
if [ "$tasks" -gt "$max_tasks" ]; then
  per_task=$(((lines + max_tasks - 1) / max_tasks))
  tasks=$(((lines + per_task - 1) / per_task))
  echo "submit: $lines files need more than MaxArraySize=$max_tasks tasks; PER_TASK raised to $per_task" >&2
fi
ids=${ids:-0-$((tasks - 1))}

here=$(dirname -- "$(realpath -e -- "${BASH_SOURCE[0]}")")
job=$(sbatch --parsable --array="$ids" "${options[@]}" "$here/qel2txt-array.sh" "$list" "$per_task")
# --parsable prints "id" or "id;cluster".
job=${job%%;*}
echo "submit: $lines files, $tasks tasks of $per_task, tasks $ids submitted as job $job" >&2
echo "$job"
