#!/usr/bin/env bash
# The README's recipes for an archive on a cluster, tried on a real
# scheduler: starts munged, slurmctld and slurmd as a one-node Slurm cluster
# (.ci/cluster-slurm.conf, every state, log, pid and socket file in a
# temporary folder), submits examples/slurm/submit.sh over 30 small
# recordings (names with blanks and other characters, two that fail), checks
# each output against a run of the program over that file alone, each task's
# exit code, and the re-run of only the failed tasks once the two are
# mended, and that each task's program takes the processors the task asked
# for (--cpus-per-task, one without it), as the node binds no task to its
# processors. Then GNU parallel, on this machine and across two hosts through a
# stand-in for ssh: a joblog, a failing file, and --resume-failed after the
# mend. The daemons it started are stopped by
# their pids at the end; a daemon that does not start fails the test with
# its log.
#
#   .ci/cluster.sh    (as root; QEL2TXT=PROGRAM tries that program instead of
#                     a Release build in build/program)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

bash .ci/install.sh cmake ninja-build g++ python3 slurm-wlm munge parallel

fail() {
  printf '   %s\n' "$*" >&2
  exit 1
}
# Prints a file indented, for a failure's report.
show() {
  printf '   == %s\n' "$1" >&2
  if [ -f "$1" ]; then sed 's/^/   /' "$1" >&2; else echo "   (not written)" >&2; fi
}

# The daemons run as root and munged as its own user.
[ "$(id -u)" -eq 0 ] || fail "the one-node cluster needs root"

if [ -z "${QEL2TXT:-}" ]; then
  echo "== building the program (build/program)"
  cmake --preset program >/dev/null
  cmake --build --preset program >/dev/null
  QEL2TXT=$repo/build/program/qel2txt
fi
QEL2TXT=$(realpath -e -- "$QEL2TXT")
export QEL2TXT

# Everything the cluster and the test write. The munge user must reach its
# socket in here, so the folder is searchable by all.
dir=$(mktemp -d /tmp/qel2txt-cluster.XXXXXX)
chmod 755 "$dir"
jobs=()
stop() {
  local status=$? pidfile pid
  set +e
  [ ${#jobs[@]} -eq 0 ] || scancel "${jobs[@]}" 2>/dev/null
  for pidfile in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munge/munged.pid"; do
    [ -s "$pidfile" ] || continue
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || continue
    # Until it has gone (a zombie has: only its parent's wait is missing).
    for _ in $(seq 50); do
      case $(ps -o stat= -p "$pid" 2>/dev/null) in '' | Z*) break ;; esac
      sleep 0.1
    done
  done
  rm -rf "$dir"
  exit "$status"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- the cluster -------------------------------------------------------------

echo "== munged"
mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/logs"
head -c 1024 /dev/urandom >"$dir/munge/munge.key"
chown -R munge:munge "$dir/munge"
chmod 600 "$dir/munge/munge.key"
socket=$dir/munge/munge.socket
runuser -u munge -- /usr/sbin/munged --socket="$socket" --key-file="$dir/munge/munge.key" \
  --pid-file="$dir/munge/munged.pid" --log-file="$dir/munge/munged.log" \
  --seed-file="$dir/munge/munged.seed" || {
  show "$dir/munge/munged.log"
  fail "munged did not start"
}
served=false
for _ in $(seq 20); do
  if munge -n -S "$socket" 2>/dev/null | unmunge -S "$socket" 2>/dev/null | grep '^STATUS: *Success' >/dev/null; then
    served=true
    break
  fi
  sleep 0.25
done
$served || {
  show "$dir/munge/munged.log"
  fail "munged does not serve credentials"
}

# Two free ports for the daemons.
read -r ctld_port slurmd_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))')
host=$(hostname -s)
cpus=$(nproc)
[ "$cpus" -le 4 ] || cpus=4
max_array_size=5
sed -e "s|@HOST@|$host|g" -e "s|@DIR@|$dir|g" -e "s|@CTLD_PORT@|$ctld_port|" \
  -e "s|@SLURMD_PORT@|$slurmd_port|" -e "s|@CPUS@|$cpus|" -e "s|@MAX_ARRAY_SIZE@|$max_array_size|" \
  .ci/cluster-slurm.conf >"$dir/slurm.conf"
export SLURM_CONF=$dir/slurm.conf

echo "== slurmctld and slurmd on $host"
/usr/sbin/slurmctld -f "$SLURM_CONF" || {
  show "$dir/slurmctld.log"
  fail "slurmctld did not start"
}
/usr/sbin/slurmd -f "$SLURM_CONF" || {
  show "$dir/slurmd.log"
  fail "slurmd did not start"
}
state=
for _ in $(seq 120); do
  state=$(sinfo -h -o %t 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.5
done
if [ "$state" != idle ]; then
  show "$dir/slurmctld.log"
  show "$dir/slurmd.log"
  fail "the node did not come up idle (state '$state')"
fi

# Waits until job $1 has left the queue, at most $2 seconds.
wait_job() {
  local job=$1 limit=$2 start=$SECONDS
  while [ -n "$(squeue -h -j "$job" 2>/dev/null)" ]; do
    if [ $((SECONDS - start)) -ge "$limit" ]; then
      squeue -j "$job" >&2 || true
      show "$dir/slurmctld.log"
      fail "job $job still queued or running after $limit s"
    fi
    sleep 0.5
  done
}

# --- the recordings ------------------------------------------------------------

# Writes 30 recordings into $1 and their names into $1/list, one a line: a
# blank, a leading blank, a tab, quotes, a leading dash and other characters
# a shell would take apart, and a subfolder. Each holds its own samples.
# Lines 9 and 28 fail: a file shorter than its header, and one that does
# not exist; "mend" writes both.
make_recordings() {
  python3 - "$1" <<'EOF'
import os, struct, sys
top = sys.argv[1]
names = [f"rec{i:02}.qel" for i in range(30)]
names[1] = "with blank.qel"
names[3] = " leading blank.qel"
names[5] = "tab\there.qel"
names[8] = "broken short.qel"
names[10] = "it's \"quoted\".qel"
names[12] = "-dash first.qel"
names[14] = "--help.qel"
names[16] = "$HOME and `date` *.qel"
names[18] = "back\\slash; semi|pipe &amp.qel"
names[20] = "Überprüfung (2).qel"
names[22] = "sub folder/inner rec.qel"
names[27] = "missing one.qel"
os.makedirs(os.path.join(top, "sub folder"), exist_ok=True)
with open(os.path.join(top, "list"), "w", encoding="utf-8") as out:
    for i, name in enumerate(names):
        out.write(os.path.join(top, name) + "\n")
        if i == 27:
            continue
        path = os.path.join(top, name)
        if i == 8:
            data = bytes(100)
        else:
            count = 40 + 7 * i
            samples = [((k * 2654435761 + i * 40503) % 2**32) - 2**31 for k in range(count)]
            data = bytes(464) + struct.pack(f"<{count}i", *samples)
        with open(path, "wb") as f:
            f.write(data)
EOF
}
mend() {
  python3 - "$1" <<'EOF'
import os, struct, sys
for name, count in (("broken short.qel", 61), ("missing one.qel", 73)):
    samples = [(k * 97 - 3000) * 131 for k in range(count)]
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(bytes(464) + struct.pack(f"<{count}i", *samples))
EOF
}
# The output of source $1: beside it, its extension replaced by .txt.
output_of() {
  printf '%s.txt' "${1%.qel}"
}
# Compares the output of each source on the lines of list $1 that the sed
# script $2 prints ('1,8p;10,27p') with what the program writes for that
# file alone, copied under a plain name.
check_outputs() {
  local list=$1 lines=$2 src alone i=0
  local sources=()
  mapfile -t sources < <(sed -n "$lines" -- "$list")
  for src in "${sources[@]}"; do
    i=$((i + 1))
    alone=$dir/alone/$i
    rm -rf "$alone"
    mkdir -p "$alone"
    cp -- "$src" "$alone/one.qel"
    "$QEL2TXT" "$alone/one.qel" >/dev/null || fail "a run over '$src' alone failed"
    [ -f "$(output_of "$src")" ] || fail "no output for '$src'"
    cmp -s -- "$alone/one.txt" "$(output_of "$src")" || fail "the output of '$src' differs from a run over it alone"
  done
}
# The exit code (status:signal) that the job-completion records give each
# task of job $1, as "task code" lines sorted by task.
task_codes() {
  [ -f "$dir/jobcomp.txt" ] || return 0
  sed -n "s/.* ArrayJobId=$1 ArrayTaskId=\([0-9]*\) .* ExitCode=\([0-9:]*\).*/\1 \2/p" "$dir/jobcomp.txt" | sort -n
}
# The outputs written since the marker file $1, sorted.
written_since() {
  find "$(dirname "$1")" -name '*.txt' -newer "$1" | sort
}
# The outputs of the lines of list $1 that the sed script $2 prints, sorted.
outputs_of_lines() {
  local src
  sed -n "$2" -- "$1" | while IFS= read -r src; do output_of "$src"; echo; done | sort
}

# --- a Slurm job array ---------------------------------------------------------

# The tasks run the program through this, which first writes what the
# program says it would take with the options the task gave it (the second
# line of --version) into $dir/processors/JOB_TASK.
mkdir -p "$dir/processors" "$dir/recorded-bin"
recorder=$dir/recorded-bin/qel2txt
cat >"$recorder" <<EOF
#!/usr/bin/env bash
options=()
for argument in "\$@"; do
  [ "\$argument" != -- ] || break
  options+=("\$argument")
done
"$QEL2TXT" "\${options[@]}" --version | sed -n 2p | tr -d '\r' \\
  >"$dir/processors/\${SLURM_ARRAY_JOB_ID}_\${SLURM_ARRAY_TASK_ID}"
exec "$QEL2TXT" "\$@"
EOF
chmod +x "$recorder"
# Each of the tasks $2 of job $1 took $3 processors, by -j: "processors: N
# (-j N; ...".
check_processors() {
  local job=$1 tasks=$2 processors=$3 task said
  for task in $tasks; do
    said=$(cat "$dir/processors/${job}_$task" 2>/dev/null) || fail "task $task recorded no processors"
    [[ $said == "processors: $processors (-j $processors; "* ]] ||
      fail "task $task of job $job: '$said', not $processors processors by -j"
  done
}

echo "== Slurm: examples/slurm/submit.sh over 30 recordings"
data=$dir/slurm-data
mkdir -p "$data"
make_recordings "$data"
list=$data/list
# 4 a task would be 8 tasks; MaxArraySize 5 raises it to 6: tasks 0 to 4,
# the failing lines 9 and 28 in tasks 1 and 4.
job=$(QEL2TXT=$recorder examples/slurm/submit.sh "$list" 4 --cpus-per-task=2 \
  --output="$dir/logs/%A_%a.out" 2>"$dir/submit.err") ||
  { show "$dir/submit.err"; fail "submit.sh failed"; }
cat "$dir/submit.err"
[[ $job =~ ^[0-9]+$ ]] || fail "submit.sh printed '$job', not a job id"
jobs+=("$job")
grep -q 'PER_TASK raised to 6' "$dir/submit.err" || fail "PER_TASK was not raised to fit MaxArraySize=$max_array_size"
wait_job "$job" 120

codes=$(task_codes "$job" | tr '\n' ' ')
[ "$codes" = "0 0:0 1 1:0 2 0:0 3 0:0 4 1:0 " ] || {
  show "$dir/jobcomp.txt"
  fail "task exit codes '$codes', expected tasks 1 and 4 with 1, the others 0"
}
grep -qF "Too small source file $data/broken short.qel" "$dir/logs/${job}_1.out" ||
  { show "$dir/logs/${job}_1.out"; fail "task 1's log lacks the program's message"; }
grep -qF "Can not open file $data/missing one.qel" "$dir/logs/${job}_4.out" ||
  { show "$dir/logs/${job}_4.out"; fail "task 4's log lacks the program's message"; }
check_outputs "$list" '1,8p;10,27p;29,30p'
[ ! -e "$data/broken short.txt" ] || fail "an output was created for the short file"
check_processors "$job" "0 1 2 3 4" 2
echo "   every good output equals a run over its file alone; tasks 1 and 4 ended with 1;"
echo "   each task took the 2 processors it asked for"

echo "== Slurm: the failed tasks again, after the mend"
mend "$data"
ids=$(examples/slurm/failed-tasks.sh "$job") || fail "failed-tasks.sh failed"
[ "$ids" = "1,4" ] || fail "failed-tasks.sh printed '$ids', expected 1,4"
touch "$dir/slurm-data/.marker"
sleep 1
rerun=$(QEL2TXT=$recorder examples/slurm/submit.sh "$list" 4 --output="$dir/logs/%A_%a.out" --array="$ids") ||
  fail "submit.sh --array=$ids failed"
jobs+=("$rerun")
wait_job "$rerun" 120
codes=$(task_codes "$rerun" | tr '\n' ' ')
[ "$codes" = "1 0:0 4 0:0 " ] || {
  show "$dir/jobcomp.txt"
  fail "re-run task exit codes '$codes', expected tasks 1 and 4 with 0"
}
check_outputs "$list" '7,12p;25,30p'
[ "$(written_since "$data/.marker")" = "$(outputs_of_lines "$list" '7,12p;25,30p')" ] || {
  written_since "$data/.marker" >&2
  fail "the re-run wrote other outputs than those of tasks 1 and 4"
}
[ -z "$(examples/slurm/failed-tasks.sh "$rerun")" ] || fail "the re-run still has failed tasks"
check_processors "$rerun" "1 4" 1
echo "   tasks 1 and 4 converted their files, no other output written, each on 1 processor"

# A cluster with an accounting database: sacct's records in its parsable
# form (sacct -n -X -P), tasks that never started as one bracketed range.
echo "== Slurm: failed-tasks.sh from sacct's records"
mkdir -p "$dir/sacct-bin"
cat >"$dir/sacct-bin/sacct" <<'EOF'
#!/bin/sh
cat <<'RECORDS'
812_0|COMPLETED|0:0
812_1|FAILED|1:0
812_2|COMPLETED|0:0
812_3|TIMEOUT|0:0
812_4|CANCELLED by 0|0:15
812_5|COMPLETED|0:0
812_[6-8,10]|CANCELLED by 1000|0:0
812_9|COMPLETED|0:0
812_11|OUT_OF_MEMORY|0:125
812_12|COMPLETED|0:0
RECORDS
EOF
chmod +x "$dir/sacct-bin/sacct"
ids=$(PATH=$dir/sacct-bin:$PATH examples/slurm/failed-tasks.sh 812)
[ "$ids" = "1,3-4,6-8,10-11" ] || fail "failed-tasks.sh made '$ids' of sacct's records, expected 1,3-4,6-8,10-11"
echo "   $ids"

# --- GNU parallel -----------------------------------------------------------------

# The README's command line (qel2txt on PATH) with the options $1 on the
# first run and $2 on the second, each holding further options for parallel:
# 30 recordings, two of them failing, in a fresh folder $3; then the two
# mended and the same command again with --resume-failed.
try_parallel() {
  local first=$1 second=$2 data=$3 status failed rerun
  local options=()
  mkdir -p "$data"
  make_recordings "$data"
  cd "$data"
  read -r -a options <<<"$first"
  status=0
  parallel "${options[@]}" --joblog conv.log --resume-failed -N 4 qel2txt -j 1 -- :::: list \
    >"$dir/parallel.out" 2>&1 || status=$?
  # Lines 9 and 28 are in the commands 3 and 7: parallel's status is the
  # number of failed commands.
  [ "$status" -eq 2 ] || { show "$dir/parallel.out"; fail "parallel ended with $status, expected 2"; }
  failed=$(awk -F'\t' 'NR > 1 && $7 != 0 { print $1 }' conv.log | sort -n | tr '\n' ' ')
  [ "$failed" = "3 7 " ] || { show conv.log; fail "failed commands '$failed', expected 3 and 7"; }
  grep -qF "Too small source file $data/broken short.qel" "$dir/parallel.out" ||
    { show "$dir/parallel.out"; fail "no message for the short file"; }
  check_outputs list '1,8p;10,27p;29,30p'
  mend "$data"
  touch .marker
  sleep 1
  read -r -a options <<<"$second"
  status=0
  parallel "${options[@]}" --joblog conv.log --resume-failed -N 4 qel2txt -j 1 -- :::: list \
    >"$dir/parallel.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { show "$dir/parallel.out"; fail "parallel --resume-failed ended with $status"; }
  rerun=$(awk -F'\t' 'NR > 1 { print $1 }' conv.log | sort -n | uniq -d | tr '\n' ' ')
  [ "$rerun" = "3 7 " ] || { show conv.log; fail "commands run again '$rerun', expected 3 and 7"; }
  check_outputs list '9,12p;25,28p'
  [ "$(written_since "$data/.marker")" = "$(outputs_of_lines list '9,12p;25,28p')" ] || {
    written_since "$data/.marker" >&2
    fail "--resume-failed wrote other outputs than those of commands 3 and 7"
  }
  cd "$repo"
  echo "   commands 3 and 7 failed, and only they ran again"
}

mkdir -p "$dir/bin"
ln -s "$QEL2TXT" "$dir/bin/qel2txt"
export PATH=$dir/bin:$PATH

echo "== GNU parallel on one machine: a joblog, a failing file, --resume-failed after the mend"
# Fewer job slots the second time: -N keeps each command's files the same.
try_parallel "-j 3" "-j 2" "$dir/parallel-local"

# Across hosts, with a stand-in for ssh that does with the command what ssh
# does (its words joined by blanks, run by a shell, SHELL set as sshd sets
# it) on this machine; the second run has one host fewer.
cat >"$dir/bin/ssh-here" <<'EOF'
#!/usr/bin/env bash
while [ $# -gt 0 ]; do
  case $1 in
    -[bcDEeFIiJLlmOopQRSWw]) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
shift
[ "${1:-}" != -- ] || shift
# sshd gives the command the user's login shell in SHELL, which parallel's
# worker runs the command with; a caller's environment may lack it.
SHELL=$(getent passwd "$(id -un)" | cut -d: -f7)
export SHELL="${SHELL:-/bin/sh}"
exec bash -c "$*"
EOF
chmod +x "$dir/bin/ssh-here"
echo "== GNU parallel across hosts (node1 and node2 by a stand-in for ssh)"
try_parallel "--ssh ssh-here --sshlogin 2/node1,2/node2" "--ssh ssh-here --sshlogin 3/node2" \
  "$dir/parallel-hosts"
hosts=$(awk -F'\t' 'NR > 1 { print $2 }' "$dir/parallel-hosts/conv.log" | sort -u | tr '\n' ' ')
[ "$hosts" = "node1 node2 " ] || fail "the commands ran on '$hosts', expected node1 and node2"

echo "== cluster recipes: all checks passed"
