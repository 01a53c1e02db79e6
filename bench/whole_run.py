#!/usr/bin/env python3
"""Whole-run benchmark: qel2txt against the write limit and cat, in turn.

Makes a seeded recording, then for every variant of qel2txt (a build, and
how many processors it may use) runs, in turn within each round:
  qel2txt REC.qel            (writes REC.txt)
  write limit TEXT limit.txt (the same text from memory, in the run's
                              requests of 802,816 bytes; its own time of the
                              writes, from the creation to the close)
  cat REC.txt > copy.txt     (a copy inside the kernel)
with the same processors for all three, and, for the variants with all
processors, qel2txt --check REC.qel right after the conversion (the text
just written, in the page cache, compared with the source's). Each file is removed and the file
system synced before every timed command, so every command writes a new file
into the same directory from the same clean state. The ratios qel2txt /
limit and qel2txt / cat are taken round by round, so that they hold when the
machine's speed drifts; the table shows their medians, and the median times.
Then the peak resident memory of each build at 4 KB and at 40 MB of input
(from /usr/bin/time -v), checked against the bound the run keeps, and,
once, the stdio peer against the first variant. The text files are removed
at the end.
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


def run_write_limit(argv, cpus):
    """The write limit's own time of its writes (it reads the text first)."""
    os.sync()
    preexec = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
    result = subprocess.run(argv, stdout=subprocess.PIPE, text=True, preexec_fn=preexec)
    if result.returncode != 0:
        sys.exit(f"{argv[0]} ended with status {result.returncode}")
    return float(result.stdout.strip())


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
    parser.add_argument("--rss-bound-mib", type=float, default=8.0,
                        help="the peak resident memory a run may reach")
    args = parser.parse_args()
    try:
        return measure(args)
    finally:
        remove(*[os.path.join(args.dir, name)
                 for name in ("rec.txt", "copy.txt", "limit.txt", "reference.txt", "peer.txt",
                              "small.txt", "rec.qel", "small.qel")])


def measure(args):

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
    limit = os.path.join(args.bin, "bench", "qel2txt_write_limit")
    make = os.path.join(args.bin, "bench", "qel2txt_make_recording")
    os.makedirs(args.dir, exist_ok=True)
    rec = os.path.join(args.dir, "rec.qel")
    out = os.path.join(args.dir, "rec.txt")
    copy = os.path.join(args.dir, "copy.txt")
    limit_out = os.path.join(args.dir, "limit.txt")
    reference_text = os.path.join(args.dir, "reference.txt")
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
    os.replace(out, reference_text)

    times = {v[0]: [] for v in variants}
    limit_times = {v[0]: [] for v in variants}
    cat_times = {v[0]: [] for v in variants}
    limit_ratios = {v[0]: [] for v in variants}
    cat_ratios = {v[0]: [] for v in variants}
    check_times = {v[0]: [] for v in variants if v[2] is None}
    check_ratios = {v[0]: [] for v in variants if v[2] is None}
    for round_no in range(args.runs):
        for name, program, cpus in variants:
            remove(out)
            t = run_timed([program, rec], cpus=cpus)
            if cpus is None:
                k = run_timed([program, "--check", rec])
                check_times[name].append(k)
                check_ratios[name].append(k / t)
            remove(limit_out)
            w = run_write_limit([limit, reference_text, limit_out], cpus)
            remove(limit_out, copy)
            c = run_timed(["cat", out], copy, cpus=cpus)
            remove(copy)
            times[name].append(t)
            limit_times[name].append(w)
            cat_times[name].append(c)
            limit_ratios[name].append(t / w)
            cat_ratios[name].append(t / c)
        print(f"round {round_no + 1} of {args.runs} done", file=sys.stderr)
    peer_time = None
    if not args.no_peer:
        remove(peer_out)
        peer_time = run_timed([peer, rec, peer_out])
    rss = [(label, peak_rss_kib([program, small]), peak_rss_kib([program, rec]))
           for label, program in builds]
    remove(copy, peer_out, out)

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
    print("| qel2txt build, processors | qel2txt | write limit | cat | qel2txt / limit "
          "(median of rounds) | min – max | qel2txt / cat | min – max |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for name, _, _ in variants:
        lr = limit_ratios[name]
        cr = cat_ratios[name]
        print(f"| {name} | {statistics.median(times[name]):.3f} s | "
              f"{statistics.median(limit_times[name]):.3f} s | "
              f"{statistics.median(cat_times[name]):.3f} s | {statistics.median(lr):.2f} | "
              f"{min(lr):.2f} – {max(lr):.2f} | {statistics.median(cr):.2f} | "
              f"{min(cr):.2f} – {max(cr):.2f} |")
    print()
    print("| figure | value |")
    print("|---|---:|")
    if peer_time is not None:
        first = variants[0][0]
        print(f"| stdio peer (fread, fprintf %23.14LE), one run / {first} | "
              f"{peer_time / statistics.median(times[first]):.1f} |")
    for name, ratios in check_ratios.items():
        print(f"| {name}: --check of the text just converted, median "
              f"{statistics.median(check_times[name]):.3f} s; / its conversion (min – max) | "
              f"{statistics.median(ratios):.2f} ({min(ratios):.2f} – {max(ratios):.2f}) |")
    over = []
    for label, small_kib, large_kib in rss:
        print(f"| {label}: peak RSS, 4 KB input / {size_mb:.0f} MB input | "
              f"{small_kib / 1024:.2f} MiB / {large_kib / 1024:.2f} MiB |")
        if max(small_kib, large_kib) > args.rss_bound_mib * 1024:
            over.append(label)
    if over:
        sys.exit(f"peak RSS above {args.rss_bound_mib:g} MiB: {', '.join(over)}")
    print(f"\nPeak RSS of every build within {args.rss_bound_mib:g} MiB.")


if __name__ == "__main__":
    main()
