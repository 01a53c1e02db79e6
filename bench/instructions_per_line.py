#!/usr/bin/env python3
"""Instructions a line of a microbenchmark, counted by callgrind.

Runs one benchmark of qel2txt_format_bench under valgrind's callgrind with
the count switched on inside FUNCTION only (a glob of its name, as callgrind
writes it, callees included), and divides the instructions counted by the
lines of all the calls: the calls counted times LINES, the lines each call
formats (1300 for BM_Lines32 and BM_OrdinateKernel). The count does not
depend on the machine's speed, only on the code and the processor's
features (the kernel the program picks).

  bench/instructions_per_line.py BENCH_PROGRAM BENCHMARK FUNCTION [LINES]

For example, a whole line and its ordinate field:

  bench/instructions_per_line.py build/release-avx2/bench/qel2txt_format_bench \\
      BM_Lines32 'qel::FormatSampleLines*'
  bench/instructions_per_line.py build/release-avx2/bench/qel2txt_format_bench \\
      BM_Lines32 'qel::FormatOrdinateFields(*'
"""
import fnmatch
import os
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    program, benchmark, function = sys.argv[1:4]
    lines = int(sys.argv[4]) if len(sys.argv) == 5 else 1300
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                        f"--toggle-collect={function}", "--compress-strings=no",
                        "--compress-pos=no", program, f"--benchmark_filter={benchmark}",
                        "--benchmark_min_time=0.05"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        calls = 0
        total = 0
        with open(out) as profile:
            previous = ""
            for line in profile:
                if line.startswith("calls=") and previous.startswith("cfn="):
                    if fnmatch.fnmatch(previous[4:].strip(), function):
                        calls += int(line.split("=", 1)[1].split()[0])
                elif line.startswith(("summary:", "totals:")):
                    total = int(line.split()[1])
                previous = line
    if calls == 0:
        sys.exit(f"no call of {function} counted")
    print(f"{benchmark}, {function}: {total} instructions in {calls} calls of {lines} lines: "
          f"{total / (calls * lines):.1f} a line")


if __name__ == "__main__":
    main()
