#!/usr/bin/env python3
"""Measures every factory preset with the offline renderer.

For each preset: a stereo impulse is rendered with the dry signal muted; the
script reports the wet signal's peak and energy (dB relative to the impulse),
the decay time from a Schroeder backward integration (T20 fit between -5 and
-25 dB, extrapolated to 60 dB) and whether every sample is finite.

Usage: python3 tools/presets/measure_bank.py BUILD_DIR [--outputs N]
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NAMES = ["DryLevel", "ReverbLevel", "ReverbTime", "LowBoost", "CrossOverFreq", "CutOffFreq", "PreDelay",
         "RoomSize", "StereoSpread", "ModulationRate", "ModulationDepth", "ERLevel", "ERType",
         "PostHPCutOff", "PostHPSlope", "PostLSCutOff", "PostLSGain", "PostLSSlope", "PostHSCutOff",
         "PostHSGain", "PostHSSlope", "PostLPCutOff", "PostLPSlope", "BypassDrySignal", "BypassLateReverb",
         "BypassER"]
RATE = 48000


def write_impulse(path, channels):
    frames = RATE // 10
    data = bytearray(frames * channels * 2)
    for c in range(channels):
        struct.pack_into("<h", data, c * 2, 16384)   # 0.5 on every channel at t = 0
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1, channels, RATE,
                         RATE * channels * 2, channels * 2, 16, b"data", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


def read_float_wav(path):
    with open(path, "rb") as f:
        blob = f.read()
    pos, channels, fmt = 12, 0, 0
    while pos < len(blob):
        cid, size = struct.unpack_from("<4sI", blob, pos)
        body = pos + 8
        if cid == b"fmt ":
            fmt, channels = struct.unpack_from("<HH", blob, body)
        elif cid == b"data":
            count = size // 4
            samples = struct.unpack_from("<%df" % count, blob, body)
            return channels, samples
        pos = body + size + (size & 1)
    raise RuntimeError("no data chunk")


def band_decay(channels, samples, cutoff, highpass):
    """T20 x 3 of the channel sum after a one-pole low or high pass at `cutoff` Hz."""
    a = math.exp(-2.0 * math.pi * cutoff / RATE)
    frames = len(samples) // channels
    state = 0.0
    energy = []
    for i in range(frames):
        x = sum(samples[i * channels + c] for c in range(channels))
        if x != x or abs(x) == float("inf"):
            x = 0.0
        state = (1.0 - a) * x + a * state
        y = x - state if highpass else state
        energy.append(y * y)
    return decay_time(energy)


def decay_time(energy):
    total = sum(energy)
    if total <= 0.0:
        return float("nan")
    acc, t5, t25 = 0.0, None, None
    for i in range(len(energy) - 1, -1, -1):
        acc += energy[i]
    acc = total
    for i, e in enumerate(energy):
        level = 10.0 * math.log10(acc / total) if acc > 0 else -300.0
        if t5 is None and level <= -5.0:
            t5 = i
        if level <= -25.0:
            t25 = i
            break
        acc -= e
    return 3.0 * (t25 - t5) / RATE if t5 is not None and t25 is not None else float("nan")


def measure(channels, samples):
    frames = len(samples) // channels
    energy = [0.0] * frames
    finite = True
    peak = 0.0
    for i in range(frames):
        e = 0.0
        for c in range(channels):
            s = samples[i * channels + c]
            if s != s or abs(s) == float("inf"):
                finite = False
                continue
            peak = max(peak, abs(s))
            e += s * s
        energy[i] = e
    total = sum(energy)
    if total <= 0.0:
        return finite, peak, -999.0, 0.0
    # Schroeder backward integration.
    edc = [0.0] * frames
    acc = 0.0
    for i in range(frames - 1, -1, -1):
        acc += energy[i]
        edc[i] = acc
    db = [10.0 * math.log10(v / total) if v > 0 else -300.0 for v in edc]
    t5 = next((i for i, v in enumerate(db) if v <= -5.0), None)
    t25 = next((i for i, v in enumerate(db) if v <= -25.0), None)
    rt = 3.0 * (t25 - t5) / RATE if t5 is not None and t25 is not None else float("nan")
    return finite, peak, 10.0 * math.log10(total / (channels * 0.25)), rt


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = sys.argv[1]
    outputs = int(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[2] == "--outputs" else 2
    render = os.path.join(build, "tools", "render", "zarn_render")
    root = os.path.join(os.path.dirname(__file__), "..", "..", "resources", "presets")
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        impulse = os.path.join(tmp, "impulse.wav")
        write_impulse(impulse, 2)
        print("%-40s %6s %8s %8s %8s %8s %8s %s" % ("preset", "RT", "T20x3", "<500Hz", ">4kHz", "peak", "energy", "finite"))
        for folder, _, files in sorted(os.walk(root)):
            for name in sorted(files, key=str.lower):
                if not name.endswith(".xml"):
                    continue
                path = os.path.join(folder, name)
                values = {}
                for p in ET.parse(path).getroot().find("ParameterSettings"):
                    values[NAMES[int(p.get("id"))]] = p.get("value")
                values["BypassDrySignal"] = "1"
                rt = float(values["ReverbTime"])
                tail = min(max(1.5 * rt + float(values["PreDelay"]) / 1000.0, 1.0), 20.0)
                out = os.path.join(tmp, "out.wav")
                args = [render, impulse, out, "--outputs", str(outputs), "--tail", "%.3f" % tail]
                args += ["%s=%s" % kv for kv in values.items()]
                subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
                channels, samples = read_float_wav(out)
                finite, peak, energy, t20 = measure(channels, samples)
                low = band_decay(channels, samples, 500.0, False)
                high = band_decay(channels, samples, 4000.0, True)
                failures += 0 if finite else 1
                label = os.path.relpath(path, root)[:-4]
                print("%-40s %6.2f %8.2f %8.2f %8.2f %8.3f %8.1f %s" % (label, rt, t20, low, high, peak, energy, finite))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
