#!/usr/bin/env python3
"""Whole-run benchmark: qel2txt against cat of its output, in pairs.

Makes a seeded recording, then for every variant of qel2txt (a build, and
how many processors it may use) runs, in turn within each round:
  qel2txt REC.qel            (writes REC.txt)
  cat REC.txt > copy.txt     (the write speed of this machine's disk path)
with the same processors for both. Each file is removed and the file system
synced before every timed command, so every command writes a new file into
the same directory from the same clean state. The ratio qel2txt / cat is
taken pair by pair, so that it holds when the machine's speed drifts; the
table shows its median, and the median times. Then the peak resident memory
of each build at 4 KB and at 40 MB of input (from /usr/bin/time -v), and, once,
the stdio peer against the first variant.
"""
import argparse
import hashlib
import os
import re
import statistics
import subprocess
import sys
import time


def run_timed(argv, stdout_path=None, cpus=None):
    os.sync()
    preexec = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
    start = time.perf_counter()
    if stdout_path is None:
        result = subprocess.run(argv, stdout=subprocess.DEVNULL, preexec_fn=preexec)
    else:
        with open(stdout_path, "wb") as out:
            result = subprocess.run(argv, stdout=out, preexec_fn=preexec)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"{argv[0]} ended with status {result.returncode}")
    return elapsed


def remove(*paths):
    for path in paths:
        try:
            os.remove(path)
        except FileNotFoundError:
            pass


def peak_rss_kib(argv):
    result = subprocess.run(["/usr/bin/time", "-v"] + argv, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f"{argv[0]} ended with status {result.returncode}\n{result.stderr}")
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr)
    return int(match.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="directory holding the generator and peer")
    parser.add_argument("--dir", required=True, help="working directory for the files")
    parser.add_argument("--build", action="append", required=True, metavar="LABEL=PROGRAM",
                        help="a qel2txt build to measure (repeatable)")
    parser.add_argument("--cores", default="all,2,1",
                        help="processor counts to measure each build with: all, or a number")
    parser.add_argument("--samples", type=int, default=10_000_000)
    parser.add_argument("--seed", type=int, default=20261221)
    parser.add_argument("--kind", default="random", choices=["random", "signal"])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--no-peer", action="store_true", help="skip the stdio peer")
    args = parser.parse_args()

    builds = [b.split("=", 1) for b in args.build]
    available = sorted(os.sched_getaffinity(0))
    variants = []
    for cores in args.cores.split(","):
        cpus = None if cores == "all" else set(available[:int(cores)])
        for label, program in builds:
            count = len(available) if cpus is None else len(cpus)
            name = f"{label}, {'all ' + str(count) if cpus is None else count} "
            name += "processor" + ("s" if count != 1 else "")
            variants.append((name, program, cpus))

    peer = os.path.join(args.bin, "bench", "qel2txt_stdio_peer")
    make = os.path.join(args.bin, "bench", "qel2txt_make_recording")
    os.makedirs(args.dir, exist_ok=True)
    rec = os.path.join(args.dir, "rec.qel")
    out = os.path.join(args.dir, "rec.txt")
    copy = os.path.join(args.dir, "copy.txt")
    peer_out = os.path.join(args.dir, "peer.txt")
    small = os.path.join(args.dir, "small.qel")

    subprocess.run([make, rec, str(args.samples), str(args.seed), args.kind], check=True)
    subprocess.run([make, small, str((4096 - 464) // 4), str(args.seed), args.kind], check=True)
    # One unmeasured conversion by each build warms the caches, gives cat its
    # input and shows that every build writes the same bytes.
    expected = 49 * args.samples
    reference = None
    for label, program in builds:
        remove(out)
        run_timed([program, rec])
        if os.path.getsize(out) != expected:
            sys.exit(f"{out} has {os.path.getsize(out)} bytes, expected {expected}")
        digest = hashlib.sha256()
        with open(out, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
        digest = digest.digest()
        if reference is not None and digest != reference:
            sys.exit(f"{label} writes other bytes than {builds[0][0]}")
        reference = digest

    times = {v[0]: [] for v in variants}
    cat_times = {v[0]: [] for v in variants}
    ratios = {v[0]: [] for v in variants}
    for round_no in range(args.runs):
        for name, program, cpus in variants:
            remove(out)
            t = run_timed([program, rec], cpus=cpus)
            remove(copy)
            c = run_timed(["cat", out], copy, cpus=cpus)
            times[name].append(t)
            cat_times[name].append(c)
            ratios[name].append(t / c)
        print(f"round {round_no + 1} of {args.runs} done", file=sys.stderr)
    peer_time = None
    if not args.no_peer:
        remove(peer_out)
        peer_time = run_timed([peer, rec, peer_out])
    rss = [(label, peak_rss_kib([program, small]), peak_rss_kib([program, rec]))
           for label, program in builds]
    remove(copy, peer_out)

    model = "unknown"
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    print(f"Machine: {len(available)} processors (nproc), {model}; "
          f"load average {os.getloadavg()[0]:.1f} at the end")
    size_mb = os.path.getsize(rec) / 1e6
    print(f"Recording: {args.samples} samples ({args.kind}, seed {args.seed}), "
          f"{size_mb:.1f} MB in, {expected / 1e6:.0f} MB out; {args.runs} pairs each, in turn")
    print()
    print("| qel2txt build, processors | qel2txt | cat | qel2txt / cat (median of pairs) "
          "| min | max |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, _, _ in variants:
        r = ratios[name]
        print(f"| {name} | {statistics.median(times[name]):.3f} s | "
              f"{statistics.median(cat_times[name]):.3f} s | {statistics.median(r):.2f} | "
              f"{min(r):.2f} | {max(r):.2f} |")
    print()
    print("| figure | value |")
    print("|---|---:|")
    if peer_time is not None:
        first = variants[0][0]
        print(f"| stdio peer (fread, fprintf %23.14LE), one run / {first} | "
              f"{peer_time / statistics.median(times[first]):.1f} |")
    for label, small_kib, large_kib in rss:
        print(f"| {label}: peak RSS, 4 KB input / {size_mb:.0f} MB input | "
              f"{small_kib / 1024:.2f} MiB / {large_kib / 1024:.2f} MiB |")


if __name__ == "__main__":
    main()
