#!/usr/bin/env python3
"""Whole-run benchmark: qel2txt against cat and a plain stdio converter.

Makes a seeded recording, then runs, alternating within each round:
  qel2txt REC.qel            (writes REC.txt)
  cat REC.txt > copy.txt     (the write speed of this machine's disk path)
  stdio peer REC.qel peer.txt
Each file is removed and the file system synced before every timed command,
so every command writes a new file into the same directory from the same
clean state. Prints the median wall time of each, the ratios qel2txt/cat
and peer/qel2txt, and the peak resident memory of qel2txt (from
/usr/bin/time -v) at 4 KB and at 40 MB of input.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time


def run_timed(argv, stdout_path=None):
    os.sync()
    start = time.perf_counter()
    if stdout_path is None:
        result = subprocess.run(argv, stdout=subprocess.DEVNULL)
    else:
        with open(stdout_path, "wb") as out:
            result = subprocess.run(argv, stdout=out)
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
    parser.add_argument("--bin", required=True, help="directory holding the built programs")
    parser.add_argument("--dir", required=True, help="working directory for the files")
    parser.add_argument("--samples", type=int, default=10_000_000)
    parser.add_argument("--seed", type=int, default=20261221)
    parser.add_argument("--kind", default="random", choices=["random", "signal"])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--no-peer", action="store_true", help="skip the stdio peer")
    args = parser.parse_args()

    qel2txt = os.path.join(args.bin, "qel2txt")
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
    # One unmeasured conversion warms the caches and gives cat its input.
    run_timed([qel2txt, rec])
    expected = 49 * args.samples
    if os.path.getsize(out) != expected:
        sys.exit(f"{out} has {os.path.getsize(out)} bytes, expected {expected}")

    times = {"qel2txt": [], "cat": [], "peer": []}
    for round_no in range(args.runs):
        remove(out)
        times["qel2txt"].append(run_timed([qel2txt, rec]))
        remove(copy)
        times["cat"].append(run_timed(["cat", out], copy))
        if not args.no_peer:
            remove(peer_out)
            times["peer"].append(run_timed([peer, rec, peer_out]))
        print(f"round {round_no + 1}: " +
              "  ".join(f"{k} {v[-1]:.3f} s" for k, v in times.items() if v), file=sys.stderr)

    rss_small = peak_rss_kib([qel2txt, small])
    rss_large = peak_rss_kib([qel2txt, rec])
    remove(copy, peer_out)

    med = {k: statistics.median(v) for k, v in times.items() if v}
    model = "unknown"
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    print(f"Machine: {len(os.sched_getaffinity(0))} processors (nproc), {model}; "
          f"load average {os.getloadavg()[0]:.1f} at the end")
    size_mb = os.path.getsize(rec) / 1e6
    print(f"Recording: {args.samples} samples ({args.kind}, seed {args.seed}), "
          f"{size_mb:.1f} MB in, {expected / 1e6:.0f} MB out; median of {args.runs} runs")
    print()
    print("| command | median time | min | max |")
    print("|---|---:|---:|---:|")
    labels = {"qel2txt": "qel2txt rec.qel", "cat": "cat rec.txt > copy.txt",
              "peer": "stdio peer (fread, fprintf %23.14LE)"}
    for key, label in labels.items():
        if key in med:
            v = times[key]
            print(f"| {label} | {med[key]:.3f} s | {min(v):.3f} s | {max(v):.3f} s |")
    print()
    print("| figure | value |")
    print("|---|---:|")
    print(f"| qel2txt / cat | {med['qel2txt'] / med['cat']:.2f} |")
    if "peer" in med:
        print(f"| peer / qel2txt | {med['peer'] / med['qel2txt']:.1f} |")
    print(f"| qel2txt peak RSS, 4 KB input | {rss_small / 1024:.2f} MiB |")
    print(f"| qel2txt peak RSS, {size_mb:.0f} MB input | {rss_large / 1024:.2f} MiB |")


if __name__ == "__main__":
    main()
