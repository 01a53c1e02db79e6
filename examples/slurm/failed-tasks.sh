#!/usr/bin/env bash
# Prints the ids of the tasks of the job array JOB that did not end with
# status 0 (a file failed, or the task was cancelled, timed out or lost its
# node), as an --array value such as 3,17-19; nothing when every task
# succeeded:
#
#   examples/slurm/failed-tasks.sh JOB [JOBCOMP_FILE]
#
# It asks the accounting database (sacct); where the cluster has none, it
# reads the job-completion records that jobcomp/filetxt writes
# (JobCompLoc in scontrol show config, or JOBCOMP_FILE). Submit them again
# over the same list:
#
#   ids=$(examples/slurm/failed-tasks.sh JOB)
#   [ -z "$ids" ] || examples/slurm/submit.sh LIST PER_TASK --array="$ids"
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 JOB [JOBCOMP_FILE]" >&2
  exit 2
fi
job=$1
jobcomp=${2:-}

# Tasks still queued or running have no status yet.
if [ -n "$(squeue -h -r -j "$job" -o %i 2>/dev/null)" ]; then
  echo "failed-tasks: job $job still has tasks queued or running" >&2
  exit 1
fi

# Each task's id, state and exit code (status:signal), one a line.
records() {
  if [ -z "$jobcomp" ] && sacct -n -X -P -j "$job" -o JobID,State,ExitCode >"$scratch" 2>/dev/null; then
    # 12_3|FAILED|1:0, or 12_[4-6]|CANCELLED by 0|0:0 for tasks that never
    # started.
    awk -F'|' -v job="$job" '
      index($1, job "_") == 1 {
        ids = substr($1, length(job) + 2)
        gsub(/[][]/, "", ids)
        sub(/%.*/, "", ids)
        n = split(ids, part, ",")
        for (i = 1; i <= n; i++) {
          if (split(part[i], r, "-") == 2) { for (t = r[1]; t <= r[2]; t++) print t, $2, $3 }
          else print part[i], $2, $3
        }
      }' "$scratch" | sed 's/ by [0-9]*//'
    return
  fi
  if [ -z "$jobcomp" ]; then
    local config
    config=$(scontrol show config)
    if ! grep -q '^JobCompType *= *jobcomp/filetxt' <<<"$config"; then
      echo "failed-tasks: no accounting database (sacct) and no jobcomp/filetxt records" >&2
      exit 1
    fi
    jobcomp=$(sed -n 's/^JobCompLoc *= *//p' <<<"$config")
  fi
  [ -r "$jobcomp" ] || {
    echo "failed-tasks: cannot read the job-completion records '$jobcomp'" >&2
    exit 1
  }
  # One line per finished task: ... JobState=FAILED ... ArrayJobId=12
  # ArrayTaskId=3 ... ExitCode=1:0; a later line of a task (requeued) wins.
  awk -v job="$job" '
    {
      state = ""; array = ""; task = ""; code = ""
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^JobState=/) state = substr($i, 10)
        else if ($i ~ /^ArrayJobId=/) array = substr($i, 12)
        else if ($i ~ /^ArrayTaskId=/) task = substr($i, 13)
        else if ($i ~ /^ExitCode=/) code = substr($i, 10)
      }
      if (array == job && task ~ /^[0-9]+$/) last[task] = state " " code
    }
    END { for (t in last) print t, last[t] }' "$jobcomp"
}

scratch=$(mktemp)
tasks=$(mktemp)
trap 'rm -f "$scratch" "$tasks"' EXIT
records >"$tasks"
# A mistyped id must not read as "nothing failed".
[ -s "$tasks" ] || {
  echo "failed-tasks: no finished task of job $job on record" >&2
  exit 1
}
awk '$2 != "COMPLETED" || $NF != "0:0" { print $1 }' "$tasks" | sort -n -u |
  awk '
    # Consecutive ids become one range.
    NR == 1 { first = last = $1; next }
    $1 == last + 1 { last = $1; next }
    { out = out sep (first == last ? first : first "-" last); sep = ","; first = last = $1 }
    END { if (NR) print out sep (first == last ? first : first "-" last) }'
