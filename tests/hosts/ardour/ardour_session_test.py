#!/usr/bin/env python3
"""Tarnovelle inside Ardour, headless: a 48 kHz session with one MIDI track and the
plug-in on it (LV2 or VST3), the demo phrase as its region, exported, changed through
Ardour, saved, loaded again, automated, and a session saved by version 1.0.0 loaded.
Each export is compared with tarnovelle-render's output of the same MIDI file.

Ardour runs as ardour7-lua (its headless Lua session interpreter); steps.lua does one
step per run, under gdb where it is installed. Known faults of Ardour itself are tried
again and reported as the host's: a crash is Ardour's when none of the frames of its
backtrace is in the plug-in, otherwise the synth's.

usage: ardour_session_test.py --format lv2|vst3 --bundle PATH --render PATH
           --phrase MIDI --parameters TSV --work DIR [--record DIR] [--write-record]
"""
import argparse
import io
import re
import os
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET
from pathlib import Path

import mido  # Debian's python3-mido

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True   # nothing written into the source tree
sys.path.insert(0, str(HERE.parents[1] / "support"))
from checks import Checks, skip  # noqa: E402
from library import library_rows, panel_rows  # noqa: E402
import audio  # noqa: E402


def read_float_wav(path):
    try:
        return audio.read(path, RATE)
    except (ValueError, RuntimeError) as e:
        raise Failure(str(e))

RATE = 48000
PPQ = 480                             # the flattened phrase: 480 ticks a quarter, 120 bpm
SAMPLES_PER_TICK = RATE * 0.5 / PPQ   # 50 samples a tick at 48 kHz
LV2_URI = "https://orvanel.audio/plugins/tarnovelle"
EXPORT_PRESET = "7f0bd3c6-87c5-4a32-9a42-0e9dd4f7b5e2"
FLOAT_WAV_FORMAT = "20b4ab09-6452-4cb3-bd66-b921cdbd2942"  # Ardour's "BWAV 32float Export"

# Faults of Ardour 7.3 itself under scripting, by what it prints; a step that dies with
# one of them is Ardour's fault and is run again.
KNOWN_HOST_FAULTS = (
    # Adding a MIDI track with an instrument, now and then.
    "Port already exists",
    # Its export tears its channel buffers down twice over now and then, in the audio
    # thread (ExportGraphBuilder::reset) or when the export object is destroyed. Seen with
    # Calf's Monosynth in place of this synth too, while valgrind finds no bad access in a
    # whole export with this synth. glibc stops it with one of these.
    "double free or corruption", "munmap_chunk(): invalid pointer", "corrupted size vs. prev_size",
    "free(): invalid", "malloc(): ",
)
# Ardour's export fault above strikes now and then (about one export in 25 in one long
# series of exports, none in 23 runs of Ardour in another), so a step is tried up to this
# many times; every fault is reported as the host's.
ATTEMPTS = 5
# Faults put down to Ardour are counted against every run of Ardour, retries included.
# Past this share the test fails: Ardour's own faults stay far below it, and a fault of the
# synth that looked like Ardour's, striking often, would not hide among them.
MAX_HOST_FAULT_SHARE = 1 / 3


def crash_report(stdout):
    """The signal and the backtrace frames of a crash that gdb caught, or None. gdb prints
    "CRASH-BACKTRACE" only when the program stopped on a signal rather than exiting."""
    lines = stdout.splitlines()
    signals = [l for l in lines if "received signal SIG" in l]
    if not signals or "CRASH-BACKTRACE" not in lines:
        return None
    start = lines.index("CRASH-BACKTRACE") + 1
    frames = [l for l in lines[start:] if l.startswith("#")]
    return signals[-1].split("received signal ")[1].split(",")[0], frames


def child_status(stdout):
    """The exit status of a program that gdb ran and that ended by itself (gdb prints it
    in octal)."""
    for line in reversed(stdout.splitlines()):
        if line.startswith("[Inferior ") and "exited normally" in line:
            return 0
        if line.startswith("[Inferior ") and "exited with code " in line:
            return int(line.split("exited with code ")[1].rstrip("]"), 8)
    return 255   # gdb itself failed: no word of how the program ended


def frame_functions(frames):
    """Function names of backtrace frames, leaving out the C library's abort path."""
    names = []
    for frame in frames:
        words = frame.split(" in ", 1)[1] if " in " in frame else frame.split(None, 1)[-1]
        name = words.split(" (")[0].strip()
        if name and not any(skip in name for skip in ("pthread_kill", "raise", "abort", "libc_message",
                                                      "malloc_printerr")):
            names.append(name)
    return names


class HostFault(Exception):
    pass


class Failure(Exception):
    pass


def log(*parts):
    print(*parts, flush=True)


# --- Published parameters ---------------------------------------------------------------

def read_parameters(path):
    table = {}
    for line in Path(path).read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        pid, name, lo, hi, step, default, _text = line.split("\t")
        table[pid] = dict(name=name, minimum=float(lo), maximum=float(hi), step=float(step), default=float(default))
    if len(table) != 24:
        raise Failure(f"{path}: expected 24 parameters, found {len(table)}")
    return table


# --- MIDI ----------------------------------------------------------------------------------

def flatten_phrase(path):
    """The phrase's channel events at their times in seconds, rewritten as a format 0 file
    at 120 bpm: Ardour's session tempo is 120 bpm and a MIDI region carries no tempo map of
    its own, so the file Ardour plays and the renderer renders must be this one."""
    try:
        source = mido.MidiFile(str(path))
    except (OSError, EOFError, ValueError) as e:
        raise Failure(f"{path} is not a MIDI file: {e}")
    flat, seconds = [], 0.0
    for message in source:   # all tracks merged, times in seconds through the tempo map
        seconds += message.time
        if message.is_meta or message.type == "sysex":
            continue
        exact = seconds * 2 * PPQ
        tick = round(exact)
        if abs(exact - tick) > 1e-6:
            raise Failure(f"{path}: an event at {seconds:.6f} s falls between ticks at 120 bpm")
        flat.append((tick, message))
    phrase = mido.MidiFile(type=0, ticks_per_beat=PPQ)
    track = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(120), time=0)])
    now = 0
    for tick, message in flat:
        track.append(message.copy(time=tick - now))
        now = tick
    phrase.tracks.append(track)
    data = io.BytesIO()
    phrase.save(file=data)
    return data.getvalue(), flat[-1][0]


# --- Ardour ------------------------------------------------------------------------------

class Ardour:
    def __init__(self, work, fmt, bundle, library=None):
        self.work, self.fmt, self.bundle = work, fmt, bundle
        self.config = work / "config"
        self.env = dict(os.environ)
        # Ardour's configuration, caches and plug-in scan results stay in the test's folder.
        self.env.update(XDG_CONFIG_HOME=str(self.config), XDG_CACHE_HOME=str(work / "cache"),
                        XDG_DATA_HOME=str(work / "data"))
        self.env["LV2_PATH" if fmt == "lv2" else "VST3_PATH"] = str(Path(bundle).parent)
        # The factory presets where hosts look for them: the LV2 preset bundle on the LV2
        # path, the VST3 presets in the (test's own) home's VST3 preset folder.
        if library is not None:
            if fmt == "lv2":
                self.env["LV2_PATH"] += ":" + str(Path(library) / "lv2")
            else:
                self.env["HOME"] = str(work / "home")
                shutil.copytree(Path(library) / "vst3-presets", work / "home" / ".vst3" / "presets" / "Orvanel" / "Tarnovelle")
        # No display: with none named, JUCE's windowing falls back to ":0", which may be a
        # virtual display of another test that goes away in mid-export.
        self.env["DISPLAY"] = ":65000"
        self.env.pop("WAYLAND_DISPLAY", None)
        self.host_faults = []
        self.runs = 0          # every time Ardour was started for a step, retries included
        self.seconds = 0.0
        # Each step runs under gdb, which prints the backtrace of a crash: a crash with
        # none of the plug-in's frames in it is Ardour's. (ardour7-lua is a shell script
        # that executes luasession; gdb follows the exec.)
        self.lua = shutil.which("ardour7-lua") or "ardour7-lua"
        self.debugger = []
        if shutil.which("gdb"):
            self.debugger = ["gdb", "-q", "-batch", "-return-child-result",
                             "-ex", "set pagination off", "-ex", "set confirm off", "-ex", "set width 0",
                             "-ex", "handle all nostop noprint pass",
                             "-ex", "handle SIGSEGV SIGBUS SIGILL SIGFPE SIGABRT stop print nopass",
                             "-ex", "run", "-ex", "echo CRASH-BACKTRACE\\n", "-ex", "bt 60",
                             "--args", "/bin/sh"]
        # Where the synth's code lies: the plug-in's binary, or (in a build with debug
        # information) its sources.
        root = HERE.parents[2]
        self.synth_code = (str(Path(bundle).resolve()),
                           *(str(root / folder) + "/" for folder in ("engine", "processor", "editor", "app")))

        export = self.config / "ardour7" / "export"
        export.mkdir(parents=True, exist_ok=True)
        (export / "tarnovelle-float.preset").write_text(f"""<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="{EXPORT_PRESET}" name="Tarnovelle test: float WAV at session rate">
  <ExportFormat id="{FLOAT_WAV_FORMAT}"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
""")

    def is_synth_frame(self, frame):
        """Whether a backtrace frame runs the synth's code. gdb ends a frame with where its
        code is: " from LIBRARY", " at LIBRARY" or " at SOURCE:LINE". Only that counts, not
        the arguments, which may well hold paths of the test's own files."""
        location = re.split(r" (?:from|at) ", frame)[-1] if re.search(r" (?:from|at) ", frame) else ""
        return location.startswith(self.synth_code)

    def scan_vst3(self):
        """Headless Ardour loads only VST3 plug-ins already in its cache: run its scanner."""
        scanner = Path("/usr/lib/ardour7/ardour-vst3-scanner")
        env = dict(self.env, LD_LIBRARY_PATH="/usr/lib/ardour7")
        run = subprocess.run([str(scanner), "-f", str(self.bundle)], env=env, capture_output=True,
                             text=True, timeout=120)
        if run.returncode != 0:
            raise Failure(f"Ardour's VST3 scanner refused {self.bundle}:\n{run.stdout}{run.stderr}")
        log(f"ardour-vst3-scanner: {run.stdout.strip().splitlines()[-1] if run.stdout.strip() else 'ok'}")

    def step(self, *args):
        """Runs one step; returns its "result" lines as a dict. Runs it again on a known
        fault of Ardour's, and records the fault as the host's."""
        for attempt in range(1, ATTEMPTS + 1):
            if args[0] == "create":
                shutil.rmtree(args[1], ignore_errors=True)   # what a failed attempt left
            started = time.monotonic()
            self.runs += 1
            try:
                run = subprocess.run([*self.debugger, self.lua, str(HERE / "steps.lua"),
                                      *map(str, args)],
                                     env=self.env, capture_output=True, text=True, timeout=180,
                                     cwd=self.work)
            except subprocess.TimeoutExpired:
                raise Failure(f"Ardour did not finish step '{args[0]}' within 180 s")
            self.seconds += time.monotonic() - started
            out = run.stdout + run.stderr
            crash = crash_report(run.stdout)
            if crash is not None:
                signal_name, frames = crash
                if any(self.is_synth_frame(frame) for frame in frames):
                    raise Failure(f"Ardour ended step '{args[0]}' with {signal_name} in the synth's "
                                  f"code:\n" + "\n".join(frames))
                what = f"{signal_name} in Ardour's own code ({' < '.join(frame_functions(frames)[:4])})"
                self.host_faults.append(f"{args[0]}, attempt {attempt}: {what}")
                log(f"HOST FAULT (Ardour, not the synth) in step '{args[0]}', attempt {attempt}: {what}")
                continue
            if self.debugger:
                run.returncode = child_status(run.stdout)
            results = {}
            for line in run.stdout.splitlines():
                if line.startswith("result "):
                    key, _, value = line[7:].rpartition(" ")   # keys may hold spaces
                    results[key] = value
                elif line.startswith("host-fault "):
                    self.host_faults.append(f"{args[0]}: {line[11:]}")
            errors = [line[6:] for line in run.stdout.splitlines() if line.startswith("error ")]
            if errors:
                raise Failure(f"step '{args[0]}': {'; '.join(errors)}\n{out}")
            if run.returncode == 0:
                return results
            known = next((k for k in KNOWN_HOST_FAULTS if k in out), None)
            # An export written in full, then a crash on the way out: Ardour's teardown.
            if known is None and args[0] == "export" and "exported" in results:
                known = "a crash after the export was written"
            if known is None:
                raise Failure(f"Ardour ended step '{args[0]}' with status {run.returncode}, "
                              f"not a known fault of Ardour's: take it for the synth's until shown "
                              f"otherwise.\n{out}")
            last = [l for l in out.splitlines() if l.strip() and "Ignored format" not in l][-2:]
            what = f"{known} (status {run.returncode}; {' | '.join(last)})"
            self.host_faults.append(f"{args[0]}, attempt {attempt}: {what}")
            log(f"HOST FAULT (Ardour, not the synth) in step '{args[0]}', attempt {attempt}: {what}")
        raise HostFault(f"Ardour failed {ATTEMPTS} times in step '{args[0]}'; the last time:\n{out}")


def add_phrase_region(session_dir, name, smf, length_ticks):
    """Puts the MIDI file into the session as a whole-file source and a region at the
    start of the Synth track's playlist: what Ardour's import would do, which its headless
    Lua cannot."""
    midi_dir = session_dir / "interchange" / name / "midifiles"
    midi_dir.mkdir(parents=True, exist_ok=True)
    (midi_dir / "phrase.mid").write_bytes(smf)
    path = session_dir / f"{name}.ardour"
    tree = ET.parse(path)
    root = tree.getroot()
    counter = int(root.get("id-counter"))
    source_id, region_id, counter = str(counter + 1), str(counter + 2), counter + 3
    root.set("id-counter", str(counter))
    beats_ticks = length_ticks * 1920 // PPQ    # Ardour counts 1920 ticks per beat
    sources = root.find("Sources")
    ET.SubElement(sources, "Source", {
        "name": "phrase.mid", "type": "midi", "flags": "", "id": source_id,
        "captured-for": "", "origin": ""})
    region = {
        "name": "phrase", "type": "midi", "id": region_id, "muted": "0", "opaque": "1",
        "locked": "0", "video-locked": "0", "automatic": "0", "whole-file": "1", "import": "0",
        "external": "0", "sync-marked": "0", "left-of-split": "0", "right-of-split": "0",
        "hidden": "0", "position-locked": "0", "valid-transients": "0",
        "start": "b0", "length": f"b{beats_ticks}@b0", "position": "b0", "sync-position": "b0",
        "ancestral-start": "b0", "ancestral-length": f"b{beats_ticks}@b0", "stretch": "1", "shift": "1",
        "layering-index": "0", "tags": "", "source-0": source_id, "master-source-0": source_id}
    ET.SubElement(root.find("Regions"), "Region", dict(region))
    playlist = next(p for p in root.find("Playlists") if p.get("name") == "Synth")
    region.update(id=str(counter), **{"whole-file": "0"})
    root.set("id-counter", str(counter + 1))
    ET.SubElement(playlist, "Region", region)
    tree.write(path, encoding="UTF-8", xml_declaration=True)


# --- The test ----------------------------------------------------------------------------

# A bass sound set through Ardour (chorus and LFO depths at 0, so that exports are
# sample-identical whatever the host did while idle).
BASS = dict(cutoff=300.0, res=0.3, sub=0.8, release=1.5, chorus=0.0)
# What the saved 1.0.0 session holds.
# Seconds rendered and exported after the last note: its release and the delay's echoes.
TAIL_SECONDS = 3
RECORD = dict(wave1=4.0, cutoff=620.0, res=0.42, sub=0.6, release=0.9, drive=0.3, chorus=0.0,
              delay=0.25, master=0.7)


class Session:
    def __init__(self, ardour, fmt, params, work):
        self.ardour, self.fmt, self.params, self.work = ardour, fmt, params, work
        self.dir, self.name = None, None

    def key(self, pid):
        return pid if self.fmt == "lv2" else self.params[pid]["name"]

    def to_control(self, pid, value):
        """LV2 parameters take their own units; VST3 ones the position in the range."""
        if self.fmt == "lv2":
            return value
        p = self.params[pid]
        return (value - p["minimum"]) / (p["maximum"] - p["minimum"])

    def from_control(self, pid, value):
        if self.fmt == "lv2":
            return value
        p = self.params[pid]
        return p["minimum"] + value * (p["maximum"] - p["minimum"])

    def create(self, name, plugin, smf, end_tick):
        self.dir, self.name = self.work / name, name
        got = self.ardour.step("create", self.dir, name, self.fmt, plugin)
        missing = [pid for pid in self.params if f"control:{self.key(pid)}" not in got]
        if missing or got.get("inputs") != "1" or got.get("outputs") != "2":
            raise Failure(f"Ardour shows the plug-in with {got.get('inputs')} MIDI inputs and "
                          f"{got.get('outputs')} audio outputs (expected 1 and 2), without the controls "
                          f"{', '.join(missing) or '(none missing)'}")
        log(f"Ardour shows {got['controls']} automatable controls (the 24 parameters among them), "
            f"{got['inputs']} MIDI input and {got['outputs']} audio outputs on the track")
        add_phrase_region(self.dir, name, smf, end_tick)

    def set(self, values):
        self.ardour.step("set", self.dir, self.name,
                         *[f"{self.key(p)}={self.to_control(p, v)!r}" for p, v in values.items()])

    def read(self):
        got = self.ardour.step("read", self.dir, self.name)
        return {pid: self.from_control(pid, float(got[f"value:{self.key(pid)}"]))
                for pid in self.params if f"value:{self.key(pid)}" in got}

    def export(self, label, length, expected=None):
        """Exports samples 0..length. With `expected` (a test of the export), an export
        that fails it is made once more: Ardour 7.3's heap faults (see KNOWN_HOST_FAULTS)
        can also spoil an export that ends normally, and the synth plays the same session
        the same way every time. If the second export passes, the first is reported as
        the host's fault; if not, the synth's."""
        out = self.work / "exports" / f"{label}.wav"
        out.parent.mkdir(exist_ok=True)
        self.ardour.step("export", self.dir, self.name, out, length)
        if not out.exists():
            raise Failure(f"Ardour said it exported {out}, but the file is not there")
        exported = read_float_wav(out)
        if expected is None or expected(exported):
            return exported
        again = self.export(f"{label}-again", length)
        if expected(again):
            self.ardour.host_faults.append(
                f"export '{label}': spoilt, while the next export of the same session was right")
            log(f"HOST FAULT (Ardour, not the synth): export '{label}' spoilt, the next one right")
            return again
        return exported


def render(renderer, midi, out, values):
    cmd = [str(renderer), "--float", "--rate", str(RATE), "--tail", str(TAIL_SECONDS)]
    for pid, value in values.items():
        cmd += ["--param", f"{pid}={value!r}"]
    subprocess.run(cmd + [str(midi), str(out)], check=True, capture_output=True, timeout=120)
    return read_float_wav(out)


def like(rendered, rule):
    """A test of an export: the rule of tests/support/audio.py against the render."""
    return lambda exported: rule.judge(exported, rendered, RATE)


def export_and_check(check, session, what, label, length, judge):
    exported = session.export(label, length, expected=lambda e: judge(e)[0])
    passed, description = judge(exported)
    check(passed, f"{what}: {description}")
    return exported


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--format", choices=("lv2", "vst3"), required=True)
    ap.add_argument("--bundle", required=True)
    ap.add_argument("--render", required=True)
    ap.add_argument("--phrase", required=True)
    ap.add_argument("--parameters", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--record", help="folder of the session saved by version 1.0.0")
    ap.add_argument("--library", help="the factory library the build wrote (build/library)")
    ap.add_argument("--write-record", action="store_true",
                    help="save a new 1.0.0 session into --record instead of loading it")
    args = ap.parse_args()
    if not shutil.which("ardour7-lua"):
        skip("ardour7-lua is missing: Ardour is installed by scripts/setup test")

    started = time.monotonic()
    fmt, params = args.format, read_parameters(args.parameters)
    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    smf, end_tick = flatten_phrase(args.phrase)
    phrase = work / "phrase.mid"
    phrase.write_bytes(smf)
    # Exports as long as the renderer's output: the phrase, then the tail, and one sample.
    length = int(end_tick * SAMPLES_PER_TICK) + TAIL_SECONDS * RATE + 1
    plugin = LV2_URI if fmt == "lv2" else "Tarnovelle"

    ardour = Ardour(work, fmt, Path(args.bundle).resolve(), args.library)
    if fmt == "vst3":
        ardour.scan_vst3()
    check = Checks()
    session = Session(ardour, fmt, params, work)

    if args.write_record:
        record = Path(args.record).resolve()
        session.create("tarnovelle-1.0.0", plugin, smf, end_tick)
        session.set(RECORD)
        shutil.rmtree(record, ignore_errors=True)
        record.mkdir(parents=True)
        for item in ("tarnovelle-1.0.0.ardour", "interchange", "plugins"):
            source = session.dir / item
            if source.is_dir():
                shutil.copytree(source, record / item)
            elif source.exists():
                shutil.copy2(source, record / item)
        log(f"saved a session of this version into {record}")
        return 0

    log(f"Tarnovelle {fmt.upper()} in Ardour ({work})")
    session.create("plays", plugin, smf, end_tick)
    export_and_check(check, session, "default sound, exported", "defaults", length,
                     like(render(args.render, phrase, work / "render-defaults.wav", {}), audio.CHORUS_PHASE_TOLERANT))

    session.set({"chorus": 0.0})
    export_and_check(check, session, "chorus 0 set through Ardour, exported", "chorus-off", length,
                     like(render(args.render, phrase, work / "render-chorus-off.wav", {"chorus": 0.0}), audio.EXACT))

    # Values set through Ardour, saved, the session closed; every later step loads it again.
    session.set(BASS)
    bass_render = render(args.render, phrase, work / "render-bass.wav", BASS)
    values = session.read()
    if fmt == "vst3":
        check(all(abs(values[p] - v) <= 1e-3 * max(1.0, abs(v)) for p, v in BASS.items()),
              "bass values read back through Ardour after loading: "
              + ", ".join(f"{p}={values[p]:.6g}" for p in BASS))
    first = export_and_check(check, session, "bass sound after save, close and load", "bass", length,
                             like(bass_render, audio.EXACT))
    export_and_check(check, session, "bass sound exported a second time", "bass-again", length,
                     like(first, audio.EXACT))

    # A ramp on the cutoff, drawn as an automation lane: 200 Hz at the start, 8000 Hz at
    # the phrase's last note.
    ramp_end = int(4 * RATE)
    got = ardour.step("automate", session.dir, session.name, session.key("cutoff"),
                      0, session.to_control("cutoff", 200.0), ramp_end, session.to_control("cutoff", 8000.0))
    check(got.get("points") == "2", f"automation lane on the cutoff with {got.get('points')} points")
    # Each quarter of the ramp against renders at the cutoff of its start and of its end:
    # its spectral centroid lies between theirs, and rises from quarter to quarter.
    edges = [200.0 + 7800.0 * q / 4 for q in range(5)]
    fixed = [render(args.render, phrase, work / f"render-cutoff-{int(c)}.wav", dict(BASS, cutoff=c))[:, 0]
             for c in edges]
    window = lambda channel, q: audio.mean_centroid(channel, RATE, q * ramp_end // 4, (q + 1) * ramp_end // 4)
    bounds = [(window(fixed[q], q), window(fixed[q + 1], q)) for q in range(4)]

    def follows_ramp(exported):
        quarters = [window(exported[:, 0], q) for q in range(4)]
        return (all(lo * 0.95 <= c <= hi * 1.05 for c, (lo, hi) in zip(quarters, bounds))
                and all(b > a for a, b in zip(quarters, quarters[1:])),
                "spectral centroid of each quarter " + ", ".join(
                    f"{c:.0f} Hz (fixed-cutoff renders {lo:.0f}..{hi:.0f})" for c, (lo, hi) in zip(quarters, bounds)))

    export_and_check(check, session, "cutoff ramp 200 -> 8000 Hz drawn in Ardour", "cutoff-ramp", length,
                     follows_ramp)

    # The factory presets in Ardour's preset interface, as a musician finds them in the
    # plug-in's preset menu: the library's sounds and the panel's four. Through LV2 one is
    # chosen there on a fresh track and exported, and the export equals the renderer's play
    # of its state file to the sample (Acid Squelch: chorus and LFO depths at 0). Ardour
    # 7.3 shows an LV2 plug-in's parameters only as the host set them, so the export is the
    # check of its values. Headless Ardour 7.3 did not return from loading a VST3 preset
    # within three minutes, so there the list is checked, and the VST3 host test loads
    # every .vstpreset and reads its values back.
    if args.library:
        rows = library_rows()
        labels = [f"{r[0]}: {r[1]}" if fmt == "lv2" else f"{r[0]} - {r[1]}" for r in rows]
        labels += [f"{r[0]}: {r[1]}" if fmt == "lv2" else f"{r[0]} - {r[1]}" for r in panel_rows()]
        chosen = labels[[r[1] for r in rows].index("Acid Squelch")]
        fresh = Session(ardour, fmt, params, work)   # without the cutoff's automation
        fresh.create("preset", plugin, smf, end_tick)
        exported = work / "exports" / "preset.wav"
        exported.parent.mkdir(exist_ok=True)
        got = ardour.step("presets", fresh.dir, fresh.name, exported if fmt == "lv2" else "-", length, chosen, *labels)
        found = int(got.get("found", 0))
        check(found == len(labels), f"Ardour's preset list holds {found} of the {len(labels)} factory presets "
                                    "(the library's and the panel's four)")
        if fmt == "lv2":
            state = Path(args.library) / "presets" / "Bass" / "Acid Squelch.state"
            subprocess.run([str(args.render), "--float", "--rate", str(RATE), "--tail", str(TAIL_SECONDS),
                            "--state", str(state), str(phrase), str(work / "render-preset.wav")],
                           check=True, capture_output=True, timeout=120)
            passed, description = like(read_float_wav(work / "render-preset.wav"), audio.EXACT)(read_float_wav(exported))
            check(passed, f"the preset {chosen} chosen in Ardour, exported: {description}")

    # A session saved by version 1.0.0 still loads, with its sound.
    if args.record:
        record = Path(args.record).resolve()
        copy = work / "record"
        shutil.copytree(record, copy)
        session.dir, session.name = copy, "tarnovelle-1.0.0"
        if fmt == "vst3":
            values = session.read()
            check(all(abs(values[p] - v) <= 1e-3 * max(1.0, abs(v)) for p, v in RECORD.items()),
                  "1.0.0 session: values read back through Ardour: "
                  + ", ".join(f"{p}={values[p]:.6g}" for p in RECORD))
        export_and_check(check, session, "1.0.0 session: its sound", "record", length,
                         like(render(args.render, phrase, work / "render-record.wav", RECORD), audio.EXACT))

    log(f"Ardour ran for {ardour.seconds:.1f} s of this test's {time.monotonic() - started:.1f} s")
    if ardour.host_faults:
        log("Faults of the host (Ardour 7.3), not of the synth:")
        for fault in ardour.host_faults:
            log(f"  HOST FAULT  {fault}")
    share = len(ardour.host_faults) / max(1, ardour.runs)
    check(share <= MAX_HOST_FAULT_SHARE,
          f"faults put down to Ardour: {len(ardour.host_faults)} in {ardour.runs} runs of Ardour "
          f"({share:.0%}; at most {MAX_HOST_FAULT_SHARE:.0%})")
    return check.verdict()


if __name__ == "__main__":
    try:
        sys.exit(main())
    except HostFault as e:
        print(f"HOST FAULT (Ardour, not the synth): {e}", file=sys.stderr)
        sys.exit(1)
    except Failure as e:
        print(f"FAIL: {e}", file=sys.stderr)
        sys.exit(1)
