#!/usr/bin/env python3
"""The built LV2 bundle in Debian's Audacity (3.2), as a new user meets it.

    audacity_test.py <LV2 bundle folder>

Needs an X display (run it under tools/run_with_virtual_display.sh) and
Debian's audacity; exits 77 (skipped) when Audacity is not installed.

A fresh user (HOME and the XDG folders in a temporary folder) with the bundle
in ~/.lv2 starts Audacity twice:
1. The first start scans every plug-in it finds (in helper processes) and
   writes its registry: each of the bundle's 36 plug-ins must be there, valid
   and enabled ("Incompatible plugin(s) found" listed them all when the
   plug-ins refused Audacity's 8-byte block-length options).
2. The second start, with Audacity's scripting module (mod-script-pipe), runs
   what a user does from the Effect menu: a stereo clip of a short chirp and
   silence, "Zarn Digital Solvarent Surround Stereo" applied to it with its
   defaults and with the factory preset "Cathedral", and a mono clip with the
   Mono plug-in; each result is exported and must ring on into the silence
   after the chirp, decaying, Cathedral longer, the stereo one decorrelated.
The scripting module serves one client at a time through fixed files in /tmp,
and the scan's helper processes load it too: so the first start runs without
it, and a lock keeps two runs of this test apart.

Prints what it measured; exits 0 when everything holds, 1 otherwise."""

import array
import fcntl
import math
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
PLUGIN_URI = "https://zarn.digital/plugins/solvarent-surround"
SCRIPT_MODULE = "/usr/lib/audacity/modules/mod-script-pipe.so"
PIPE_TO = "/tmp/audacity_script_pipe.to.%d" % os.getuid()
PIPE_FROM = "/tmp/audacity_script_pipe.from.%d" % os.getuid()
LOCK = "/tmp/zarn-audacity-test.lock"

# Generous limits for a loaded machine: the scan starts one process per plug-in.
SCAN_SECONDS = 420
START_SECONDS = 120
COMMAND_SECONDS = 180


class Failure(Exception):
    pass


def fresh_user(work, bundle):
    home = os.path.join(work, "home")
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"), LV2_PATH=os.path.join(home, ".lv2"))
    for folder in (env["LV2_PATH"], os.path.join(env["XDG_CONFIG_HOME"], "audacity"), env["XDG_CACHE_HOME"],
                   env["XDG_DATA_HOME"], os.path.join(home, "tmp")):
        os.makedirs(folder, exist_ok=True)
    shutil.copytree(bundle, os.path.join(env["LV2_PATH"], os.path.basename(bundle.rstrip("/"))))
    return env


def write_preferences(env, scripting):
    """Audacity's preferences for the fresh user: no splash, its temporary files in
    the user's folder, and the scripting module on or off (a module is enabled
    only for its path and modification time)."""
    home = env["HOME"]
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(os.stat(SCRIPT_MODULE).st_mtime))
    path = os.path.join(env["XDG_CONFIG_HOME"], "audacity", "audacity.cfg")
    kept = ""
    if os.path.exists(path):
        # Keep what Audacity wrote but the settings below and the projects it left open.
        text = open(path, encoding="utf-8").read()
        for section in ("ActiveProjects", "Module", "ModulePath", "ModuleDateTime", "Directories"):
            text = re.sub(r"^\[%s\]\n(?:[^\[\n].*\n?)*" % section, "", text, flags=re.M)
        kept = text
    with open(path, "w", encoding="utf-8") as cfg:
        if "PrefsVersion" not in kept:
            cfg.write("PrefsVersion=1.1.1r1\n[Version]\nMajor=3\nMinor=2\nMicro=4\n[GUI]\nShowSplashScreen=0\n")
        cfg.write(kept)
        cfg.write("\n[Directories]\nTempDir=%s\n" % os.path.join(home, "tmp"))
        cfg.write("[Module]\nmod-script-pipe=%d\n" % (1 if scripting else 0))
        cfg.write("[ModulePath]\nmod-script-pipe=%s\n[ModuleDateTime]\nmod-script-pipe=%s\n" % (SCRIPT_MODULE, stamp))
    # Projects left unsaved by an ended Audacity would ask to be recovered.
    for name in os.listdir(os.path.join(home, "tmp")):
        os.remove(os.path.join(home, "tmp", name))


def start_audacity(env, log):
    return subprocess.Popen(["audacity"], cwd=env["HOME"], env=env, stdin=subprocess.DEVNULL, stdout=log,
                            stderr=subprocess.STDOUT, start_new_session=True)


def stop(process):
    """Ends Audacity and the helper processes it started (its process group)."""
    if process.poll() is None:
        for sig, wait in ((signal.SIGTERM, 10), (signal.SIGKILL, 10)):
            try:
                os.killpg(process.pid, sig)
            except ProcessLookupError:
                break
            try:
                process.wait(wait)
                break
            except subprocess.TimeoutExpired:
                pass
    try:
        os.killpg(process.pid, signal.SIGKILL)  # helpers that outlived it
    except ProcessLookupError:
        pass


def group_members(pgid):
    members = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                fields = open("/proc/%s/stat" % entry).read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[2]) == pgid and fields[0] != "Z":
                members.append(int(entry))
    return members


def registry_entries(env):
    """The registry's LV2 effects of the bundle: URI -> (valid, enabled)."""
    path = os.path.join(env["XDG_CONFIG_HOME"], "audacity", "pluginregistry.cfg")
    if not os.path.exists(path):
        return {}
    entries = {}
    for block in re.split(r"\n(?=\[)", open(path, encoding="utf-8", errors="replace").read()):
        found = re.search(r"^Path=(%s\S*)$" % re.escape(PLUGIN_URI), block, re.M)
        if found:
            entries[found.group(1)] = ("\nValid=1" in block, "\nEnabled=1" in block)
    return entries


def first_start(env, work):
    """Starts Audacity until its scan has written the registry with the bundle's plug-ins."""
    write_preferences(env, scripting=False)
    with open(os.path.join(work, "first-start.log"), "w") as log:
        process = start_audacity(env, log)
        try:
            deadline = time.monotonic() + SCAN_SECONDS
            settled = None
            while time.monotonic() < deadline:
                if process.poll() is not None:
                    raise Failure("Audacity ended during its first start (exit status %d)" % process.returncode)
                entries = registry_entries(env)
                scanning = len(group_members(process.pid)) > 1
                if len(entries) >= 36 and not scanning:
                    if settled is None:
                        settled = time.monotonic()
                    elif time.monotonic() - settled > 3:
                        return entries
                else:
                    settled = None
                time.sleep(1)
            raise Failure("Audacity's first start did not register the bundle's plug-ins within %d s (%d found)"
                          % (SCAN_SECONDS, len(registry_entries(env))))
        finally:
            stop(process)


class Pipe:
    """Audacity's scripting pipe: one command at a time, each answered with its
    output and a "BatchCommand finished:" line."""

    def __init__(self, since, process):
        deadline = time.monotonic() + START_SECONDS
        while not (os.path.exists(PIPE_TO) and os.stat(PIPE_TO).st_ctime >= since and os.path.exists(PIPE_FROM)):
            if process.poll() is not None:
                raise Failure("Audacity ended before its scripting pipe opened")
            if time.monotonic() > deadline:
                raise Failure("Audacity's scripting pipe did not open within %d s" % START_SECONDS)
            time.sleep(0.5)
        def connecting_too_long(*_):
            raise Failure("Audacity's scripting pipe did not connect within %d s" % START_SECONDS)

        signal.signal(signal.SIGALRM, connecting_too_long)
        signal.alarm(START_SECONDS)
        try:
            self.to = os.open(PIPE_TO, os.O_WRONLY)
            self.answers = os.open(PIPE_FROM, os.O_RDONLY)
        finally:
            signal.alarm(0)

        # Until its project window is up, Audacity answers every command with an
        # empty line and runs none.
        while self.send("Help: Command=Help") is None:
            if time.monotonic() > deadline:
                raise Failure("Audacity did not open its project window within %d s" % START_SECONDS)
            time.sleep(1)

    def send(self, command):
        """The answer to the command; None when Audacity has no project to run it in."""
        os.write(self.to, (command + "\n").encode())
        answer = b""
        deadline = time.monotonic() + COMMAND_SECONDS
        while answer != b"\n" and not re.search(rb"BatchCommand finished: [^\n]*\n\n$", answer):
            ready, _, _ = select.select([self.answers], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                raise Failure("no answer to '%s' within %d s (a dialog may be waiting)" % (command, COMMAND_SECONDS))
            data = os.read(self.answers, 65536)
            if not data:
                raise Failure("Audacity closed its scripting pipe during '%s'" % command)
            answer += data
        return None if answer == b"\n" else answer.decode(errors="replace")

    def __call__(self, command):
        text = self.send(command)
        if text is None or "BatchCommand finished: OK" not in text:
            raise Failure("'%s' failed: %s" % (command, (text or "no project").strip()))
        return text

    def close(self):
        os.close(self.to)
        os.close(self.answers)


def read_wav(path):
    """Channels of a 16-bit or 32-bit float WAV file, as floats; and its rate."""
    data = open(path, "rb").read()
    position, fmt, samples = 12, None, None
    while position + 8 <= len(data):
        kind, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        body = data[position + 8:position + 8 + size]
        if kind == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif kind == b"data":
            samples = body
        position += 8 + size + (size & 1)
    code, channels, rate, _, _, bits = fmt
    if bits == 16:
        values = [v / 32768.0 for v in array.array("h", samples)]
    elif bits == 32 and code in (3, 0xFFFE):
        values = list(array.array("f", samples))
    else:
        raise Failure("%s: an export format this test does not read (%d bits)" % (path, bits))
    return [values[c::channels] for c in range(channels)], rate


def level(channel, rate, start, end):
    part = channel[int(start * rate):int(end * rate)]
    return 10 * math.log10(sum(v * v for v in part) / max(1, len(part)) + 1e-20)


def render(pipe, work, name, stereo, effect):
    """A clip of a 0.1 s chirp and 5.9 s of silence, the effect applied to all of it, exported."""
    path = os.path.join(work, name + ".wav")
    for command in ("SelectAll:", "RemoveTracks:", "NewStereoTrack:" if stereo else "NewMonoTrack:",
                    "Select: Start=0 End=0.1 Track=0 TrackCount=1 Mode=Set",
                    "Chirp: StartFreq=200 EndFreq=6000 StartAmp=0.8 EndAmp=0.8 Waveform=Sine Interpolation=Logarithmic",
                    "Select: Start=0.1 End=6 Track=0 TrackCount=1 Mode=Set", "Silence:",
                    "Select: Start=0 End=6 Track=0 TrackCount=1 Mode=Set", effect,
                    'Export2: Filename="%s" NumChannels=%d' % (path, 2 if stereo else 1)):
        pipe(command)
    channels, rate = read_wav(path)
    return channels, rate


def second_start(env, work):
    write_preferences(env, scripting=True)
    for fifo in (PIPE_TO, PIPE_FROM):
        if os.path.exists(fifo):
            os.remove(fifo)
    since = time.time() - 1
    results = []
    with open(os.path.join(work, "second-start.log"), "w") as log:
        process = start_audacity(env, log)
        pipe = None
        try:
            pipe = Pipe(since, process)
            commands = pipe("GetInfo: Type=Commands Format=Brief")
            for name in ("ZarnDigitalSolvarentSurroundStereo", "ZarnDigitalSolvarentSurroundMono"):
                if '"%s"' % name not in commands:
                    raise Failure("the Effect menu has no %s" % name)

            stereo = "ZarnDigitalSolvarentSurroundStereo:"
            results.append(("Stereo, defaults",) + render(pipe, work, "stereo", True, stereo))
            results.append(("Stereo, Cathedral",)
                           + render(pipe, work, "cathedral", True, stereo + ' Use_Preset="Factory Preset:Cathedral"'))
            results.append(("Mono, defaults",) + render(pipe, work, "mono", False, "ZarnDigitalSolvarentSurroundMono:"))
        finally:
            if pipe is not None:
                pipe.close()
            stop(process)
            for fifo in (PIPE_TO, PIPE_FROM):
                if os.path.exists(fifo) and os.stat(fifo).st_ctime >= since:
                    os.remove(fifo)
    return results


def check(results):
    failures = []
    tails = {}
    for name, channels, rate in results:
        early, late = (level(channels[0], rate, 0.3, 0.8), level(channels[0], rate, 1.5, 2.0))
        tails[name] = level(channels[0], rate, 2.0, 3.0)
        print("%-18s %d channel(s): chirp %.1f dB, 0.3-0.8 s %.1f dB, 1.5-2 s %.1f dB, 2-3 s %.1f dB"
              % (name, len(channels), level(channels[0], rate, 0.0, 0.1), early, late, tails[name]))
        if early < -60:
            failures.append("%s: no reverb tail after the chirp (%.1f dB)" % (name, early))
        if not early > late + 6:
            failures.append("%s: the tail does not decay (%.1f dB, then %.1f dB)" % (name, early, late))
        if len(channels) == 2:
            difference = [a - b for a, b in zip(channels[0], channels[1])]
            side = level(difference, rate, 0.3, 0.8)
            print("%-18s left minus right 0.3-0.8 s: %.1f dB" % ("", side))
            if side < early - 20:
                failures.append("%s: left and right are the same reverb" % name)
    if tails["Stereo, Cathedral"] < tails["Stereo, defaults"] + 10:
        failures.append("the factory preset Cathedral rings no longer than the defaults")
    return failures


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        print(__doc__)
        return 2
    if shutil.which("audacity") is None or not os.path.exists(SCRIPT_MODULE):
        print("SKIPPED: Audacity is not installed (Debian package audacity, which tools/setup.sh installs)")
        return SKIPPED
    if not os.environ.get("DISPLAY"):
        print("FAIL: no X display (run under tools/run_with_virtual_display.sh)")
        return 1

    with open(LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # ctest's timeout ends a run that waits too long
        work = tempfile.mkdtemp(prefix="zarn-audacity-test-")
        try:
            env = fresh_user(work, os.path.abspath(sys.argv[1]))
            entries = first_start(env, work)
            refused = sorted(uri for uri, (valid, enabled) in entries.items() if not (valid and enabled))
            print("Audacity's registry: %d of the bundle's plug-ins, %d valid and enabled"
                  % (len(entries), len(entries) - len(refused)))
            if len(entries) != 36 or refused:
                print("FAIL: not valid or not enabled in Audacity:\n  " + "\n  ".join(refused))
                return 1

            failures = check(second_start(env, work))
            for failure in failures:
                print("FAIL: " + failure)
            return 1 if failures else 0
        except Failure as failure:
            print("FAIL: %s" % failure)
            for name in ("first-start.log", "second-start.log"):
                path = os.path.join(work, name)
                if os.path.exists(path):
                    lines = [line for line in open(path, errors="replace") if "Gdk-CRITICAL" not in line]
                    print("--- %s (last lines)\n%s" % (name, "".join(lines[-15:])))
            return 1
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
