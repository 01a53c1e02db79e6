#!/usr/bin/env python3
"""examples/read_qel.py against the program: the values read_qel gives are
the numbers the text shows.

Makes a recording of 2 million seeded random samples over the whole 32-bit
range, every sample from -65536 to 65535, the edges and the examples of
docs/numbers.md; converts it with the program; reads the text's ordinate
fields with numpy as doubles, rounds them to single precision and requires
them bit for bit equal to read_qel's values, and the text's abscissas read
as doubles equal to read_qel's times k * 0.02 (the double nearest). Also: a header-only file, 1
to 3 bytes behind the last sample, a file shorter than its header.

    python3 tests/read_qel_test.py PROGRAM
"""
import pathlib
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "examples"))
from read_qel import HEADER_BYTES, read_qel  # noqa: E402

LINE = 49
EXAMPLES = [0, 1, -1, 2, -2, 1 << 24, -(1 << 24), (1 << 24) + 1, -(1 << 24) - 1,
            -(1 << 31), (1 << 31) - 1, -9422, 1441258810, 540445, 16777217, -522396]


def fields(text: bytes, first: int, count: int) -> np.ndarray:
    """The fields of columns first to first + 22 of each line, parsed as doubles."""
    lines = np.frombuffer(text, dtype=np.uint8).reshape(count, LINE)
    columns = np.ascontiguousarray(lines[:, first:first + 23])
    return columns.view("S23").reshape(count).astype(np.float64)


def check(condition: bool, message: str) -> None:
    if not condition:
        sys.exit(f"read_qel_test: {message}")


def main() -> None:
    program = sys.argv[1]
    random = np.random.default_rng(20261225)
    samples = np.concatenate([
        np.array(EXAMPLES, dtype=np.int64),
        np.arange(-65536, 65536, dtype=np.int64),
        random.integers(-(1 << 31), 1 << 31, size=2_000_000, dtype=np.int64),
    ]).astype("<i4")
    count = len(samples)
    with tempfile.TemporaryDirectory() as folder:
        recording = pathlib.Path(folder) / "rec.qel"
        header = random.integers(0, 256, size=HEADER_BYTES, dtype=np.uint8).tobytes()
        # Three bytes behind the last sample, which the program and read_qel ignore.
        recording.write_bytes(header + samples.tobytes() + b"\x01\x02\x03")
        subprocess.run([program, "-q", str(recording)], check=True)
        text = (pathlib.Path(folder) / "rec.txt").read_bytes()
        times, values = read_qel(recording)

        check(len(text) == LINE * count, f"{len(text)} bytes of text for {count} samples")
        check(times.dtype == np.float64 and values.dtype == np.float32, "the dtypes")
        check(len(times) == count and len(values) == count, "the number of values")
        lines = np.frombuffer(text, dtype=np.uint8).reshape(count, LINE)
        check(bool(np.all(lines[:, 23] == ord(","))), "a comma in column 24")
        check(bool(np.all(lines[:, 47:] == np.frombuffer(b"\r\n", np.uint8))), "CR LF")

        shown = fields(text, 24, count).astype(np.float32)
        differ = np.flatnonzero(shown.view(np.uint32) != values.view(np.uint32))
        check(len(differ) == 0, "values that are not the text's: " + ", ".join(
            f"sample {samples[k]} text {text[LINE * k + 24:LINE * k + 47].decode()} "
            f"read_qel {values[k]!r}" for k in differ[:5]))

        abscissas = fields(text, 0, count)
        off = np.flatnonzero(abscissas.view(np.uint64) != times.view(np.uint64))
        check(len(off) == 0, f"times that are not the text's at lines {off[:5]}")
        # np.arange(count) * 0.02 rounds twice: 35 * 0.02 is 0.7000000000000001.
        check(times[35] == 0.7 and 35 * 0.02 != 0.7, "the time of line 35")
        check(np.float32(1.25e-7).view(np.uint32) == 0x340637BD, "np.float32(1.25e-7)")

        # The recipe in single precision rounds the sample first beyond 2^24.
        k = EXAMPLES.index(16777217)
        recipe = np.float32(16777217) * np.float32(1.25e-7)
        check(values[k] != recipe and f"{values[k]:.14E}" == "2.09715223312378E+00",
              f"sample 16777217: {values[k]!r}")

        # Where printf's '%.14E' (Python, numpy) rounds half to even or once
        # only, the text shows the x87 procedure's digit one above.
        for sample, text_digits, printf_digits in ((1441258810, "1.80157348632813E+0002",
                                                    "1.80157348632812E+02"),
                                                   (-9422, "-1.17774994578213E-0003",
                                                    "-1.17774994578212E-03")):
            k = EXAMPLES.index(sample)
            check(text[LINE * k + 24:LINE * k + 47].decode().strip() == text_digits
                  and f"{values[k]:.14E}" == printf_digits, f"sample {sample}")

        # A header alone, 1 to 3 bytes behind the last sample, too small a file.
        for extra in range(4):
            short = pathlib.Path(folder) / f"short{extra}.qel"
            short.write_bytes(header + samples[:2].tobytes() + bytes(extra))
            t, v = read_qel(short)
            check(np.array_equal(v.view(np.uint32), values[:2].view(np.uint32))
                  and np.array_equal(t, times[:2]), f"{extra} bytes behind the samples")
            short.write_bytes(header + bytes(extra))
            t, v = read_qel(short)
            check(len(t) == 0 and len(v) == 0 and v.dtype == np.float32, "a header alone")
        small = pathlib.Path(folder) / "small.qel"
        small.write_bytes(bytes(HEADER_BYTES - 1))
        try:
            read_qel(small)
            check(False, "a file shorter than its header was read")
        except ValueError as error:
            check("shorter than the 464-byte header" in str(error), str(error))
    print(f"read_qel_test: {count} values and times equal to the text's, bit for bit")


if __name__ == "__main__":
    main()
