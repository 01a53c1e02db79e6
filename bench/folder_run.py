#!/usr/bin/env python3
"""Folder benchmark: `qel2txt FOLDER` against the many-file write limit.

Makes folders of seeded recordings (COUNTxSAMPLES each), then for every
variant of qel2txt (a build, and how many processors it may use) runs, in
turn within each round:
  qel2txt FOLDER                       (writes a text beside each recording)
  folder write limit P SIZE COUNT DIR  (P threads writing COUNT new files of
                                        the texts' size from memory, in the
                                        run's requests; its own time)
with the same processors for both. The texts are removed and the file
system synced before every timed command. The ratio qel2txt / limit is taken
round by round; the table shows its median and range, and the median times.
Then the peak resident memory of each build over each folder with all
processors (from /usr/bin/time -v), checked against the bound the run keeps:
8 MiB and 4 MiB for each file in flight, at most 64 MiB.
"""
import argparse
import glob
import os
import re
import statistics
import subprocess
import sys
import time


def timed(argv, cpus):
    os.sync()
    preexec = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
    start = time.perf_counter()
    result = subprocess.run(argv, stdout=subprocess.PIPE, text=True, preexec_fn=preexec)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"{argv[0]} ended with status {result.returncode}")
    return elapsed, result.stdout


def clear(folder, pattern="*.txt"):
    for path in glob.glob(os.path.join(folder, pattern)):
        os.remove(path)


def peak_rss_kib(argv):
    result = subprocess.run(["/usr/bin/time", "-v"] + argv, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f"{argv[0]} ended with status {result.returncode}\n{result.stderr}")
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="directory holding the generator and limit")
    parser.add_argument("--dir", required=True, help="working directory for the folders")
    parser.add_argument("--build", action="append", required=True, metavar="LABEL=PROGRAM")
    parser.add_argument("--cores", default="all,2")
    parser.add_argument("--folders", default="1000x10000,100x100000",
                        help="COUNTxSAMPLES of each folder")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seed", type=int, default=20261221)
    args = parser.parse_args()
    make = os.path.join(args.bin, "bench", "qel2txt_make_recording")
    limit = os.path.join(args.bin, "bench", "qel2txt_folder_write_limit")
    builds = [b.split("=", 1) for b in args.build]
    available = sorted(os.sched_getaffinity(0))
    folders = []
    for shape in args.folders.split(","):
        count, samples = (int(x) for x in shape.split("x"))
        folder = os.path.join(args.dir, f"folder-{count}x{samples}")
        os.makedirs(folder, exist_ok=True)
        clear(folder, "*")
        for i in range(count):
            subprocess.run([make, os.path.join(folder, f"rec-{i:05d}.qel"), str(samples),
                            str(args.seed + i)], check=True)
        limit_dir = os.path.join(args.dir, f"limit-{count}x{samples}")
        os.makedirs(limit_dir, exist_ok=True)
        clear(limit_dir, "*")
        folders.append((shape, count, samples, folder, limit_dir))
    try:
        measure(args, builds, available, folders, limit)
    finally:
        for _, _, _, folder, limit_dir in folders:
            clear(folder, "*")
            clear(limit_dir, "*")


def measure(args, builds, available, folders, limit):
    variants = []
    for cores in args.cores.split(","):
        cpus = None if cores == "all" else set(available[:int(cores)])
        count = len(available) if cpus is None else len(cpus)
        for label, program in builds:
            name = f"{label}, {'all ' + str(count) if cpus is None else count} processors"
            variants.append((name, program, cpus, count))
    rows = []
    for shape, count, samples, folder, limit_dir in folders:
        times = {v[0]: [] for v in variants}
        limits = {v[0]: [] for v in variants}
        ratios = {v[0]: [] for v in variants}
        for round_no in range(args.runs):
            for name, program, cpus, processors in variants:
                clear(folder)
                t, _ = timed([program, "-q", folder], cpus)
                texts = glob.glob(os.path.join(folder, "*.txt"))
                if len(texts) != count or any(os.path.getsize(p) != 49 * samples for p in texts):
                    sys.exit(f"{name}: {folder} does not hold {count} whole texts")
                clear(folder)
                clear(limit_dir)
                _, out = timed([limit, str(processors), str(49 * samples), str(count), limit_dir],
                               cpus)
                w = float(out.strip())
                clear(limit_dir)
                times[name].append(t)
                limits[name].append(w)
                ratios[name].append(t / w)
            print(f"{shape}: round {round_no + 1} of {args.runs} done", file=sys.stderr)
        for name, _, _, _ in variants:
            rows.append((shape, name, statistics.median(times[name]),
                         statistics.median(limits[name]), ratios[name]))
    print(f"Machine: {len(available)} processors (nproc); load average "
          f"{os.getloadavg()[0]:.1f} at the end; {args.runs} pairs each, in turn")
    print()
    print("| folder (recordings x samples) | qel2txt build, processors | qel2txt | many-file "
          "write limit | qel2txt / limit (median of rounds) | min – max |")
    print("|---|---|---:|---:|---:|---:|")
    for shape, name, t, w, r in rows:
        print(f"| {shape} | {name} | {t:.3f} s | {w:.3f} s | {statistics.median(r):.2f} | "
              f"{min(r):.2f} – {max(r):.2f} |")
    print()
    in_flight = min(len(available), 14)
    bound = min(64.0, 8.0 + 4.0 * in_flight)
    over = []
    print("| figure | value |")
    print("|---|---:|")
    for shape, _, _, folder, _ in folders:
        for label, program in builds:
            clear(folder)
            kib = peak_rss_kib([program, "-q", folder])
            clear(folder)
            print(f"| {label}: peak RSS, folder {shape}, all processors | {kib / 1024:.2f} MiB |")
            if kib > bound * 1024:
                over.append(f"{label} ({shape})")
    if over:
        sys.exit(f"peak RSS above {bound:g} MiB: {', '.join(over)}")
    print(f"\nPeak RSS of every folder run within {bound:g} MiB "
          f"(8 MiB and 4 MiB for each of up to {in_flight} files in flight, at most 64 MiB).")


if __name__ == "__main__":
    main()
