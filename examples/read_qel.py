#!/usr/bin/env python3
"""Reads a .qel recording into numpy: the numbers that qel2txt's text shows.

read_qel(path) returns (times, values): times as float64, k * 0.02 for line
k (computed as k / 50, the double nearest 0.02 * k, which is what the text's
first column reads as); values as float32, sample k * 1.25E-7 exactly as qel2txt computes it (the
exact product with the single-precision scale 8796093 * 2^-46, rounded once
to single precision). Each value is the number the text's second column
shows: that field read as a double and rounded to single precision gives it
(docs/numbers.md).

    from read_qel import read_qel
    times, values = read_qel("examples/damped.qel")

The rounding is done in integers: np.float32(sample) * np.float32(1.25e-7)
rounds the sample itself beyond 2^24, and a product in float64 rounds twice.

Usage: python3 examples/read_qel.py [--lines N] FILE.qel
"""
import argparse
import sys

import numpy as np

HEADER_BYTES = 464
LINES_PER_SECOND = 50  # a sample every 0.02 s
# The scale 1.25E-7 in single precision: 0x340637BD = 8796093 * 2^-46.
SCALE_SIGNIFICAND = 8796093
SCALE_SHIFT = 46


def ordinates(samples: np.ndarray) -> np.ndarray:
    """The values of int32 samples, float32: sample * 8796093 * 2^-46 rounded to
    nearest single precision, ties to even, computed with integers."""
    product = samples.astype(np.int64) * SCALE_SIGNIFICAND  # below 2^55 in magnitude: exact
    negative = product < 0
    magnitude = np.abs(product).astype(np.uint64)
    # top: the position of the highest set bit (magnitude < 2^(top + 1)).
    top = np.zeros(magnitude.shape, dtype=np.int64)
    rest = magnitude.copy()
    for step in (32, 16, 8, 4, 2, 1):
        wide = rest >= (np.uint64(1) << np.uint64(step))
        top += np.where(wide, step, 0)
        rest = np.where(wide, rest >> np.uint64(step), rest)
    # Keep 24 significant bits: shift right by top - 23 with round half to even,
    # or left where there are fewer (never below 2^23 for a nonzero sample).
    shift = np.maximum(top - 23, 0).astype(np.uint64)
    significand = magnitude >> shift
    below = magnitude - (significand << shift)
    half = (np.uint64(1) << shift) >> np.uint64(1)  # 0 where nothing is shifted out
    odd = (significand & np.uint64(1)) == np.uint64(1)
    up = (shift > 0) & ((below > half) | ((below == half) & odd))
    significand = significand + up.astype(np.uint64)
    carry = significand == (np.uint64(1) << np.uint64(24))
    significand = np.where(carry, significand >> np.uint64(1), significand)
    top = top + carry
    left = np.maximum(23 - top, 0).astype(np.uint64)
    significand = significand << left
    # The value is significand * 2^(top - 23 - 46): biased exponent top - 46 + 127.
    bits = ((top - SCALE_SHIFT + 127).astype(np.uint32) << np.uint32(23)) | (
        significand.astype(np.uint32) & np.uint32(0x7FFFFF)
    )
    bits = np.where(magnitude == 0, np.uint32(0), bits)
    bits = bits | (negative.astype(np.uint32) << np.uint32(31))
    return bits.astype(np.uint32).view(np.float32)


def read_qel(path):
    """(times, values) of the recording at `path`: float64 k * 0.02 (k / 50, one
    rounding) and the float32 values. Bytes behind the last whole sample are ignored, as qel2txt
    ignores them; a file shorter than its 464-byte header raises ValueError."""
    with open(path, "rb") as file:
        data = file.read()
    if len(data) < HEADER_BYTES:
        raise ValueError(
            f"{path}: {len(data)} bytes, shorter than the {HEADER_BYTES}-byte header of a .qel recording"
        )
    count = (len(data) - HEADER_BYTES) // 4
    samples = np.frombuffer(data, dtype="<i4", count=count, offset=HEADER_BYTES)
    times = np.arange(count, dtype=np.float64) / LINES_PER_SECOND
    return times, ordinates(samples)


def main() -> int:
    parser = argparse.ArgumentParser(
        description="Reads a .qel recording as qel2txt converts it and prints its first "
        "lines: the line, the time in seconds and the value (float32, its shortest form)."
    )
    parser.add_argument("file", help="the .qel recording")
    parser.add_argument("--lines", type=int, default=5, metavar="N",
                        help="how many lines to print (default 5)")
    arguments = parser.parse_args()
    try:
        times, values = read_qel(arguments.file)
    except (OSError, ValueError) as error:
        print(error, file=sys.stderr)
        return 1
    print(f"{len(values)} samples")
    for k in range(min(arguments.lines, len(values))):
        print(f"{k}\t{times[k]:.2f}\t{str(values[k])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
