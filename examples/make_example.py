#!/usr/bin/env python3
"""Writes examples/damped.qel, the recording that the README converts.

A damped oscillation, 2 * exp(-t / 2 s) * cos(2 pi * 1 Hz * t), sampled every
0.02 s for 8 s (400 samples). A sample file holds a 464-byte header, which the
converter skips without reading it (zeros here), followed by signed 32-bit
little-endian samples; the converter multiplies each sample by 1.25E-7, so a
value v is stored as the integer nearest v / 1.25E-7 (2.0 is 16000000).

Usage: python3 examples/make_example.py [OUTPUT]   (default: examples/damped.qel)
"""
import argparse
import math
import pathlib
import struct

HEADER_BYTES = 464
SAMPLE_SCALE = 1.25e-7
SAMPLE_COUNT = 400
STEP_S = 0.02
AMPLITUDE = 2.0
DECAY_S = 2.0
FREQUENCY_HZ = 1.0


def sample(k: int) -> int:
    t = k * STEP_S
    value = AMPLITUDE * math.exp(-t / DECAY_S) * math.cos(2 * math.pi * FREQUENCY_HZ * t)
    return round(value / SAMPLE_SCALE)


def main() -> None:
    default = pathlib.Path(__file__).with_name("damped.qel")
    parser = argparse.ArgumentParser(
        description="Writes the example recording: a damped oscillation, "
        "2 exp(-t / 2 s) cos(2 pi 1 Hz t), 400 samples every 0.02 s behind a "
        "464-byte header of zeros, the same bytes every time."
    )
    parser.add_argument("output", nargs="?", type=pathlib.Path, default=default,
                        help="the file to write (default: examples/damped.qel beside this script)")
    path = parser.parse_args().output
    samples = [sample(k) for k in range(SAMPLE_COUNT)]
    path.write_bytes(bytes(HEADER_BYTES) + struct.pack(f"<{SAMPLE_COUNT}i", *samples))


if __name__ == "__main__":
    main()
