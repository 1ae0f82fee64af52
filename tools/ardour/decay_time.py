#!/usr/bin/env python3
"""Prints the decay time (seconds to fall 60 dB) of a rendered impulse response.

Reads a 32-bit float WAV (as ardour7-export -b float writes it), sums its
channels' energy, integrates it backwards (Schroeder) from the end and fits the
fall from -5 dB to -25 dB after the impulse, extrapolated to 60 dB.

    decay_time.py file.wav             the decay time
    decay_time.py --length file.wav    the length of the audio in seconds"""

import array
import math
import struct
import sys


def read_float_wav(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(path + " is not a WAV file")
    position, channels, rate, samples = 12, 0, 0, None
    while position + 8 <= len(data):
        kind, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        body = data[position + 8:position + 8 + size]
        if kind == b"fmt ":
            code, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if code not in (3, 0xFFFE) or bits != 32:
                raise ValueError(path + " is not 32-bit float")
        elif kind == b"data":
            samples = array.array("f")
            samples.frombytes(body[: len(body) // 4 * 4])
        position += 8 + size + (size & 1)
    if samples is None or channels == 0:
        raise ValueError(path + " has no audio")
    return samples, channels, rate


def decay_time(path):
    samples, channels, rate = read_float_wav(path)
    frames = len(samples) // channels
    energy = [sum(samples[i * channels + c] ** 2 for c in range(channels)) for i in range(frames)]
    peak = max(range(frames), key=lambda i: energy[i])
    start = peak + int(0.005 * rate)  # past the impulse and the first reflections
    total, remaining = 0.0, [0.0] * (frames - start)
    for i in range(frames - 1, start - 1, -1):
        total += energy[i]
        remaining[i - start] = total
    if total <= 0.0:
        return 0.0
    level = [10.0 * math.log10(max(r, 1e-30) / total) for r in remaining]
    try:
        a = next(i for i, l in enumerate(level) if l <= -5.0)
        b = next(i for i, l in enumerate(level) if l <= -25.0)
    except StopIteration:
        return float("inf")
    return 3.0 * (b - a) / rate


if __name__ == "__main__":
    if sys.argv[1] == "--length":
        samples, channels, rate = read_float_wav(sys.argv[2])
        print("%.3f" % (len(samples) / channels / rate))
    else:
        print("%.2f" % decay_time(sys.argv[1]))
