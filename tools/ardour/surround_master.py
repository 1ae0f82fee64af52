#!/usr/bin/env python3
"""Checks what the surround session's master carried, from the lines that
play_each_and_print_master (session_steps.lua) printed into an ardour7-lua log.

    surround_master.py LOG LABEL

For each track, the click in its centre channel (the 6-channel track) or its
one channel (the mono track) must come out of the master's C output alone, the
reverb must reach the five full-range outputs (L R C Ls Rs) and not the LFE,
and Ardour must run one instance of the plug-in with all its outputs in use.
Prints what it read; the exit status is the number of failures."""

import math
import sys

CHANNELS = ("L", "R", "C", "LFE", "Ls", "Rs")
FULL_RANGE = (0, 1, 2, 4, 5)
LFE, CENTRE = 3, 2
# The plug-in each track holds, as "inputs outputs".
LAYOUTS = {"Surround": (6, 6), "Mono": (1, 6)}


def decibels(value):
    return "%.0f" % (20 * math.log10(value)) if value > 0 else "-inf"


def main(log, label):
    plugins, direct, reverb = {}, {}, {}
    for line in open(log, errors="replace"):
        words = line.split()
        if len(words) == 7 and words[0] == "plugin":
            plugins[words[1]] = [int(w) for w in words[2:]]
        elif len(words) == 9 and words[0] == "master":
            (direct if words[2] == "direct" else reverb)[words[1]] = [float(w) for w in words[3:]]

    failures = 0

    def fail(text):
        nonlocal failures
        print("LV2: FAILED (%s): %s" % (label, text))
        failures += 1

    for track, (inputs, outputs) in LAYOUTS.items():
        if track not in plugins or track not in direct or track not in reverb:
            fail("the %s track was not measured" % track)
            continue
        count, natural_in, natural_out, used_in, used_out = plugins[track]
        d, r = direct[track], reverb[track]
        print("LV2 %s track (%s): %d instance(s) of %d in, %d out, running %d in, %d out; at the master's outputs (%s):"
              " click %s, reverb dB %s" % (track, label, count, natural_in, natural_out, used_in, used_out,
                                           " ".join(CHANNELS), " ".join("%.2f" % v for v in d),
                                           " ".join(decibels(v) for v in r)))
        if (count, natural_in, natural_out, used_in, used_out) != (1, inputs, outputs, inputs, outputs):
            fail("Ardour does not run the %s track's plug-in as one instance of %d in, %d out, all in use"
                 % (track, inputs, outputs))
        if not (d[CENTRE] > 0.9 and all(v < 0.1 for c, v in enumerate(d) if c != CENTRE)):
            fail("the %s track's click does not come out of the master's C output alone" % track)
        if not all(r[c] > 1e-4 for c in FULL_RANGE):
            fail("the %s track's reverb does not reach every full-range output of the master" % track)
        if not r[LFE] < 1e-6:
            fail("the %s track's reverb reaches the master's LFE output" % track)
    return failures


if __name__ == "__main__":
    sys.exit(min(main(sys.argv[1], sys.argv[2]), 100))
