#!/usr/bin/env python3
"""Writes the factory preset bank into resources/presets/.

Each preset names all 26 parameters; values not given below are the engine's
defaults. Values are written the way the plug-in's own export writes them
(the 32-bit value widened to double, up to 20 significant digits), so that a
factory preset exported again gives the same file contents.

Run from the repository root:  python3 tools/presets/make_factory_bank.py
"""

import os
import shutil
import struct

PARAMETERS = [
    # (id, name, unit, default)
    (0, "DryLevel", "dB", 0.0), (1, "ReverbLevel", "dB", -15.0), (2, "ReverbTime", "sec", 2.0),
    (3, "LowBoost", "%", 100.0), (4, "CrossOverFreq", "Hz", 250.0), (5, "CutOffFreq", "Hz", 12000.0),
    (6, "PreDelay", "ms", 0.0), (7, "RoomSize", "%", 30.0), (8, "StereoSpread", "%", 100.0),
    (9, "ModulationRate", "Hz", 1.0), (10, "ModulationDepth", "%", 20.0), (11, "ERLevel", "dB", 0.0),
    (12, "ERType", "", 2.0), (13, "PostHPCutOff", "", 10.0), (14, "PostHPSlope", "", 24.0),
    (15, "PostLSCutOff", "", 200.0), (16, "PostLSGain", "", 0.0), (17, "PostLSSlope", "", 12.0),
    (18, "PostHSCutOff", "", 2000.0), (19, "PostHSGain", "", 0.0), (20, "PostHSSlope", "", 12.0),
    (21, "PostLPCutOff", "", 8000.0), (22, "PostLPSlope", "", 6.0), (23, "BypassDrySignal", "", 0.0),
    (24, "BypassLateReverb", "", 0.0), (25, "BypassER", "", 0.0),
]

RANGES = {
    "DryLevel": (-48, 18), "ReverbLevel": (-48, 18), "ReverbTime": (0.1, 32), "LowBoost": (20, 200),
    "CrossOverFreq": (50, 20000), "CutOffFreq": (1000, 20000), "PreDelay": (0, 500), "RoomSize": (0, 100),
    "StereoSpread": (0, 100), "ModulationRate": (0.1, 5), "ModulationDepth": (0, 100), "ERLevel": (-48, 18),
    "ERType": (0, 10), "PostHPCutOff": (1, 5000), "PostHPSlope": (3, 24), "PostLSCutOff": (20, 20000),
    "PostLSGain": (-12, 12), "PostLSSlope": (3, 24), "PostHSCutOff": (20, 20000), "PostHSGain": (-12, 12),
    "PostHSSlope": (3, 24), "PostLPCutOff": (200, 25000), "PostLPSlope": (3, 24), "BypassDrySignal": (0, 1),
    "BypassLateReverb": (0, 1), "BypassER": (0, 1),
}

# Early-reflection models.
ROOM1, ROOM2, HALL1, HALL2, CHAMBER, MONO_PLATE, STEREO_PLATE, OUTDOOR, DIGITAL_SHORT, DIGITAL_LONG, TILES = range(11)

# A gentle output equaliser shared by most natural spaces: rumble removed,
# the wet signal's top octave softened.
NATURAL = dict(PostHPCutOff=40, PostHPSlope=12, PostLPCutOff=12000, PostLPSlope=6)

BANK = {
    "": {
        "Reset": {},
        "Default hall": dict(NATURAL, ReverbLevel=-14, ReverbTime=2.2, LowBoost=110, CrossOverFreq=300,
                             CutOffFreq=9000, PreDelay=18, RoomSize=55, ModulationRate=0.8, ModulationDepth=25,
                             ERLevel=-4, ERType=HALL1, PostHSCutOff=4000, PostHSGain=-1.5),
    },
    "Halls": {
        "Small hall": dict(NATURAL, ReverbLevel=-14, ReverbTime=1.4, LowBoost=110, CrossOverFreq=300, CutOffFreq=9000,
                           PreDelay=12, RoomSize=40, ERLevel=-3, ERType=HALL1),
        "Medium hall": dict(NATURAL, ReverbLevel=-14, ReverbTime=1.9, LowBoost=115, CrossOverFreq=300,
                            CutOffFreq=8500, PreDelay=18, RoomSize=55, ERLevel=-4, ERType=HALL1),
        "Large hall": dict(NATURAL, ReverbLevel=-15, ReverbTime=2.8, LowBoost=120, CrossOverFreq=350,
                           CutOffFreq=7500, PreDelay=28, RoomSize=75, ModulationDepth=25, ERLevel=-5, ERType=HALL2),
        "Concert hall": dict(NATURAL, ReverbLevel=-15, ReverbTime=2.2, LowBoost=125, CrossOverFreq=400,
                             CutOffFreq=7000, PreDelay=25, RoomSize=70, ModulationDepth=30, ERLevel=-4, ERType=HALL2),
        "Cathedral": dict(NATURAL, ReverbLevel=-16, ReverbTime=6.5, LowBoost=140, CrossOverFreq=300, CutOffFreq=5000,
                          PreDelay=45, RoomSize=100, ModulationRate=0.5, ModulationDepth=30, ERLevel=-8, ERType=HALL2,
                          PostHPCutOff=60),
        "Dark hall": dict(NATURAL, ReverbLevel=-11, ReverbTime=2.6, LowBoost=130, CrossOverFreq=350, CutOffFreq=3500,
                          PreDelay=20, RoomSize=70, ERLevel=-5, ERType=HALL2, PostHSCutOff=2500, PostHSGain=-4,
                          PostLPCutOff=5000, PostLPSlope=12),
        "Bright hall": dict(NATURAL, ReverbLevel=-15, ReverbTime=2.0, LowBoost=90, CrossOverFreq=300, CutOffFreq=16000,
                            PreDelay=22, RoomSize=60, ERLevel=-4, ERType=HALL1, PostHSCutOff=5000, PostHSGain=2,
                            PostLPCutOff=18000),
        "Vocal hall": dict(NATURAL, ReverbLevel=-14, ReverbTime=1.8, LowBoost=100, CrossOverFreq=300, CutOffFreq=8000,
                           PreDelay=60, RoomSize=55, ERLevel=-8, ERType=HALL1, PostHPCutOff=150,
                           PostLSCutOff=300, PostLSGain=-2),
    },
    "Rooms": {
        "Small room": dict(NATURAL, ReverbLevel=-13, ReverbTime=0.5, CutOffFreq=10000, PreDelay=2, RoomSize=10,
                           ModulationDepth=10, ERLevel=0, ERType=ROOM1),
        "Medium room": dict(NATURAL, ReverbLevel=-15, ReverbTime=0.8, CutOffFreq=9500, PreDelay=5, RoomSize=22,
                            ModulationDepth=12, ERLevel=-1, ERType=ROOM2),
        "Large room": dict(NATURAL, ReverbLevel=-15, ReverbTime=1.2, LowBoost=105, CutOffFreq=9000, PreDelay=8,
                           RoomSize=35, ModulationDepth=15, ERLevel=-2, ERType=ROOM2),
        "Drum room": dict(ReverbLevel=-12, ReverbTime=0.9, LowBoost=110, CutOffFreq=12000, PreDelay=3, RoomSize=30,
                          ModulationDepth=10, ERLevel=0, ERType=ROOM1, PostHPCutOff=60, PostHPSlope=12,
                          PostHSCutOff=4000, PostHSGain=1.5, PostLPCutOff=16000),
        "Wooden room": dict(NATURAL, ReverbLevel=-13, ReverbTime=0.7, LowBoost=120, CrossOverFreq=400, CutOffFreq=6000,
                            PreDelay=4, RoomSize=20, ERLevel=-1, ERType=ROOM1, PostHSCutOff=3000, PostHSGain=-3),
        "Vocal booth": dict(NATURAL, ReverbLevel=-14, ReverbTime=0.3, CutOffFreq=8000, RoomSize=5, ModulationDepth=0,
                            ERLevel=-2, ERType=ROOM1),
    },
    "Chambers": {
        "Echo chamber": dict(NATURAL, ReverbLevel=-13, ReverbTime=1.6, LowBoost=115, CutOffFreq=9000, PreDelay=10,
                             RoomSize=35, ERLevel=-3, ERType=CHAMBER),
        "Stone chamber": dict(NATURAL, ReverbLevel=-14, ReverbTime=2.4, LowBoost=120, CrossOverFreq=300,
                              CutOffFreq=7000, PreDelay=12, RoomSize=45, ERLevel=-3, ERType=CHAMBER),
        "Vocal chamber": dict(NATURAL, ReverbLevel=-14, ReverbTime=1.3, CutOffFreq=10000, PreDelay=30, RoomSize=30,
                              ERLevel=-5, ERType=CHAMBER, PostHPCutOff=120),
    },
    "Plates": {
        "Vocal plate": dict(ReverbLevel=-14, ReverbTime=1.8, LowBoost=90, CrossOverFreq=500, CutOffFreq=14000,
                            PreDelay=25, RoomSize=25, ModulationRate=1.2, ModulationDepth=30, ERLevel=-6,
                            ERType=STEREO_PLATE, PostHPCutOff=120, PostHPSlope=12, PostHSCutOff=5000, PostHSGain=2,
                            PostLPCutOff=16000),
        "Bright plate": dict(ReverbLevel=-15, ReverbTime=2.2, LowBoost=80, CrossOverFreq=500, CutOffFreq=18000,
                             PreDelay=10, RoomSize=30, ModulationDepth=25, ERLevel=-5, ERType=STEREO_PLATE,
                             PostHPCutOff=80, PostHPSlope=12, PostHSCutOff=6000, PostHSGain=3, PostLPCutOff=20000),
        "Drum plate": dict(ReverbLevel=-13, ReverbTime=1.1, LowBoost=90, CrossOverFreq=400, CutOffFreq=12000,
                           PreDelay=5, RoomSize=20, ERLevel=-3, ERType=MONO_PLATE, PostHPCutOff=100, PostHPSlope=12,
                           PostLPCutOff=16000),
        "Long plate": dict(ReverbLevel=-16, ReverbTime=4.0, LowBoost=90, CrossOverFreq=400, CutOffFreq=12000,
                           PreDelay=15, RoomSize=40, ModulationDepth=35, ERLevel=-6, ERType=STEREO_PLATE,
                           PostHPCutOff=80, PostHPSlope=12, PostLPCutOff=16000),
    },
    "Post production": {
        "Dialogue room": dict(ReverbLevel=-12, ReverbTime=0.45, CutOffFreq=7000, PreDelay=2, RoomSize=12,
                              StereoSpread=80, ModulationDepth=5, ERLevel=-4, ERType=ROOM1, PostHPCutOff=120,
                              PostHPSlope=24, PostLPCutOff=9000, PostLPSlope=12),
        "Office": dict(NATURAL, ReverbLevel=-13, ReverbTime=0.6, CutOffFreq=6000, PreDelay=3, RoomSize=18,
                       ModulationDepth=5, ERLevel=-3, ERType=ROOM2, PostHPCutOff=100),
        "Living room": dict(NATURAL, ReverbLevel=-13, ReverbTime=0.55, LowBoost=110, CutOffFreq=5500, PreDelay=3,
                            RoomSize=15, ModulationDepth=5, ERLevel=-3, ERType=ROOM2),
        "Bathroom": dict(NATURAL, ReverbLevel=-12, ReverbTime=1.1, LowBoost=90, CutOffFreq=11000, PreDelay=1,
                         RoomSize=8, ERLevel=1, ERType=TILES),
        "Stairwell": dict(NATURAL, ReverbLevel=-13, ReverbTime=2.3, LowBoost=105, CutOffFreq=8000, PreDelay=10,
                          RoomSize=35, ERLevel=-2, ERType=TILES),
        "Corridor": dict(NATURAL, ReverbLevel=-14, ReverbTime=1.4, CutOffFreq=7500, PreDelay=6, RoomSize=25,
                         ERLevel=-2, ERType=ROOM2),
        "Car interior": dict(ReverbLevel=-10, ReverbTime=0.15, LowBoost=130, CrossOverFreq=200, CutOffFreq=4000,
                             RoomSize=2, ModulationDepth=0, ERLevel=-2, ERType=ROOM1, PostHPCutOff=80,
                             PostHPSlope=12, PostLPCutOff=7000),
        "Warehouse": dict(NATURAL, ReverbLevel=-15, ReverbTime=3.5, LowBoost=115, CutOffFreq=6000, PreDelay=35,
                          RoomSize=85, ERLevel=-5, ERType=HALL2),
        "Courtyard": dict(NATURAL, ReverbLevel=-14, ReverbTime=1.5, CutOffFreq=7000, PreDelay=30, RoomSize=60,
                          ERLevel=-2, ERType=OUTDOOR),
        "Open air": dict(NATURAL, ReverbLevel=-12, ReverbTime=0.8, CutOffFreq=5000, PreDelay=40, RoomSize=80,
                         ERLevel=-4, ERType=OUTDOOR),
    },
    "Surround": {
        "Surround ambience": dict(NATURAL, ReverbLevel=-14, ReverbTime=1.2, CutOffFreq=9000, PreDelay=15,
                                  RoomSize=45, ModulationRate=0.5, ModulationDepth=40, ERLevel=-10, ERType=HALL1),
        "Surround hall": dict(NATURAL, ReverbLevel=-15, ReverbTime=2.4, LowBoost=115, CrossOverFreq=300,
                              CutOffFreq=8000, PreDelay=22, RoomSize=70, ModulationDepth=30, ERLevel=-5, ERType=HALL2),
        "Surround room": dict(NATURAL, ReverbLevel=-16, ReverbTime=0.9, CutOffFreq=9000, PreDelay=6, RoomSize=28,
                              ModulationDepth=15, ERLevel=-2, ERType=ROOM2),
        "Stadium": dict(NATURAL, ReverbLevel=-16, ReverbTime=4.5, LowBoost=130, CutOffFreq=5000, PreDelay=120,
                        RoomSize=100, ERLevel=-6, ERType=OUTDOOR, PostHPCutOff=60),
    },
    "Special effects": {
        "Infinite space": dict(ReverbLevel=-12, ReverbTime=32, CutOffFreq=6000, RoomSize=100, ModulationRate=0.3,
                               ModulationDepth=50, BypassER=1, PostHPCutOff=80, PostHPSlope=12),
        "Digital short": dict(ReverbLevel=-14, ReverbTime=0.6, CutOffFreq=14000, RoomSize=20, ERLevel=-2,
                              ERType=DIGITAL_SHORT, PostLPCutOff=16000),
        "Digital long": dict(ReverbLevel=-15, ReverbTime=3.0, CutOffFreq=14000, PreDelay=20, RoomSize=60,
                             ERLevel=-4, ERType=DIGITAL_LONG, PostLPCutOff=16000),
        "Lo-fi space": dict(ReverbLevel=-8, ReverbTime=1.5, CutOffFreq=3000, PreDelay=10, RoomSize=40,
                            ERLevel=-4, ERType=ROOM2, PostHPCutOff=400, PostHPSlope=12, PostLPCutOff=3000,
                            PostLPSlope=24),
        "Early reflections only": dict(ERLevel=0, ERType=HALL1, RoomSize=50, BypassLateReverb=1),
        "Slap space": dict(NATURAL, ReverbLevel=-14, ReverbTime=1.5, PreDelay=250, RoomSize=40, ERLevel=-3,
                           ERType=ROOM2),
        "Chorus space": dict(NATURAL, ReverbLevel=-13, ReverbTime=2.0, RoomSize=50, ModulationRate=2.5,
                             ModulationDepth=100, ERLevel=-6, ERType=HALL1),
    },
    "Wet only for sends": {
        "Send hall": dict(NATURAL, ReverbLevel=-6, ReverbTime=2.2, LowBoost=110, CrossOverFreq=300, CutOffFreq=9000,
                          PreDelay=20, RoomSize=60, ModulationDepth=25, ERLevel=-8, ERType=HALL1,
                          BypassDrySignal=1),
        "Send room": dict(NATURAL, ReverbLevel=-6, ReverbTime=0.8, CutOffFreq=9500, PreDelay=5, RoomSize=22,
                          ERLevel=-4, ERType=ROOM2, BypassDrySignal=1),
        "Send plate": dict(ReverbLevel=-6, ReverbTime=1.8, LowBoost=90, CrossOverFreq=500, CutOffFreq=14000,
                           PreDelay=20, RoomSize=25, ModulationDepth=30, ERLevel=-10, ERType=STEREO_PLATE,
                           PostHPCutOff=120, PostHPSlope=12, PostLPCutOff=16000, BypassDrySignal=1),
    },
}


def as_float32(value):
    return struct.unpack("<f", struct.pack("<f", float(value)))[0]


def format_value(value):
    text = "%.20g" % as_float32(value)
    return text


def preset_xml(values):
    names = {p[1] for p in PARAMETERS}
    for key, value in values.items():
        assert key in names, key
        low, high = RANGES[key]
        assert low <= value <= high, (key, value)

    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "", "<Preset>", "  <ParameterSettings>"]
    for pid, name, unit, default in PARAMETERS:
        value = values.get(name, default)
        lines.append('    <Parameter id="%d" unit="%s" value="%s" name="%s"/>' % (pid, unit, format_value(value), name))
    lines += ["  </ParameterSettings>", "</Preset>", ""]
    return "\r\n".join(lines)


def main():
    root = os.path.join("resources", "presets")
    if os.path.isdir(root):
        shutil.rmtree(root)
    count = 0
    for folder, presets in BANK.items():
        target = os.path.join(root, folder) if folder else root
        os.makedirs(target, exist_ok=True)
        for name, values in presets.items():
            with open(os.path.join(target, name + ".xml"), "w", newline="") as f:
                f.write(preset_xml(values))
            count += 1
    print("wrote %d presets" % count)


if __name__ == "__main__":
    main()
