#!/usr/bin/env python3
"""The web edition renders like the desktop synth: headless Chromium renders the demo
phrase offline through the page's own worklet and engine, and the result is compared with
tarnovelle-render's output of the same file by the rule "within the maths-library drift
(WebAssembly)" of tests/support/audio.py, which says why. Then a parameter change posted
for a frame inside a block must take effect at the next block boundary, as the plug-in
reads its parameters at block starts.

usage: web_render_test.py --web BUILD_WEB --render TARNOVELLE_RENDER --phrase MIDI --work DIR
"""
import argparse
import json
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True   # nothing written into the source tree
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "support"))
import numpy as np  # noqa: E402

import audio  # noqa: E402
from browser import Chromium, ResultServer, skip_without_chromium  # noqa: E402
from checks import Checks  # noqa: E402

RATE = 48000
QUANTUM = 128          # the Web Audio render quantum: one engine block


def render_in_browser(server, work, name, query):
    url = f"{server.origin}/test/render.html?name={name}&events=/work/events.txt{query}"
    with Chromium(url, work / f"profile-{name}"):
        samples = np.frombuffer(server.wait(name, "samples", 300), dtype="<f4").astype(np.float64)
        milliseconds = float(server.wait(name, "milliseconds", 10))
    return samples.reshape(2, -1).T, milliseconds   # left block, then right block


def native_phrase(render, phrase, work):
    """The phrase as tarnovelle-render renders it (32-bit float), and its events as the
    renderer places them written to WORK/events.txt for the pages."""
    native = work / "native.wav"
    subprocess.run([render, "--float", phrase, str(native)], check=True)
    listing = subprocess.run([render, "--list-events", phrase], check=True, capture_output=True, text=True).stdout
    (work / "events.txt").write_text(listing)
    return audio.read(native, RATE)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--web", "--render", "--phrase", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    web, work = Path(args.web), Path(args.work)
    skip_without_chromium()
    work.mkdir(parents=True, exist_ok=True)
    native_sound = native_phrase(args.render, args.phrase, work)

    server = ResultServer({"/": web, "/test": HERE, "/work": work})
    check = Checks()

    # The demo phrase, as the native renderer renders it.
    web_sound, ms = render_in_browser(server, work, "demo", "")
    seconds = len(native_sound) / RATE
    print(f"Chromium rendered {seconds:.2f} s of audio in {ms / 1000:.2f} s ({seconds * 1000 / ms:.1f} x real time)")
    passed, description = audio.MATHS_DRIFT_WEB.judge(web_sound, native_sound, RATE)
    check(passed, f"the demo phrase against the native render: {description}")

    # A cutoff change posted for a frame inside a block, while notes sound: the same
    # samples up to the next block boundary, different from it on.
    cutoff = next(i for i, p in enumerate(json.loads((web / "tarnovelle-data.json").read_text())["parameters"])
                  if p["id"] == "cutoff")
    frame = audio.onset(native_sound) + 3 * RATE // 4 + 37
    boundary = (frame + QUANTUM - 1) // QUANTUM * QUANTUM
    changed, _ = render_in_browser(server, work, "change", f"&change={frame},{cutoff},300")
    differing = np.flatnonzero(web_sound[:, 0] != changed[:, 0])
    first_difference = int(differing[0]) if differing.size else None
    check(first_difference == boundary,
          f"cutoff change posted for frame {frame} took effect at sample {first_difference}, "
          f"the next block boundary being {boundary}")

    # Playing settings reach the worklet's engine: the phrase in legato with a glide and
    # velocity, against the native renderer's --play of the same, and unlike the plain phrase.
    settings = ["voiceMode=legato", "glideSeconds=0.1", "velocityToLevel=1", "bendUp=12"]
    played_native = work / "played.wav"
    subprocess.run([args.render, "--float", *[a for s in settings for a in ("--play", s)], args.phrase,
                    str(played_native)], check=True)
    played_native_sound = audio.read(played_native, RATE)
    played, _ = render_in_browser(server, work, "played", "".join(f"&play={s}" for s in settings))
    passed, description = audio.MATHS_DRIFT_WEB.judge(played, played_native_sound, RATE)
    check(passed, f"the phrase with playing settings against the native render with --play: {description}")
    check(float(np.abs(played - web_sound).max()) > 0.01, "the playing settings changed the web render")

    # A Scala tuning: the phrase in 19 equal steps, as the native renderer plays it.
    scala = Path(__file__).resolve().parent.parent / "data" / "scala"
    (work / "19-equal.scl").write_bytes((scala / "19-equal.scl").read_bytes())
    tuned_native = work / "tuned.wav"
    subprocess.run([args.render, "--float", "--scl", str(work / "19-equal.scl"), args.phrase, str(tuned_native)],
                   check=True)
    tuned_native_sound = audio.read(tuned_native, RATE)
    tuned, _ = render_in_browser(server, work, "tuned", "&scl=/work/19-equal.scl")
    passed, description = audio.MATHS_DRIFT_WEB_TUNED.judge(tuned, tuned_native_sound, RATE)
    check(passed, f"the phrase in 19 equal steps against the native render with --scl: {description}")
    check(float(np.abs(tuned - web_sound).max()) > 0.01, "the tuning changed the web render")

    # A program change in the middle of a note: the web page plays the library's sound from
    # the event's sample as the native renderer does.
    import mido

    song = mido.MidiFile(ticks_per_beat=480)
    track = mido.MidiTrack()
    song.tracks.append(track)
    track.extend([mido.Message("note_on", note=57, velocity=100, time=0),
                  mido.Message("program_change", program=5, time=480),
                  mido.Message("note_off", note=57, velocity=0, time=480)])
    song.save(work / "program.mid")
    listing = subprocess.run([args.render, "--list-events", str(work / "program.mid")], check=True,
                             capture_output=True, text=True).stdout
    (work / "events.txt").write_text(listing)
    renders = {}
    for name, play in (("program", ["--play", "programChange=on"]), ("no-program", [])):
        out = work / f"{name}.wav"
        subprocess.run([args.render, "--float", *play, str(work / "program.mid"), str(out)], check=True)
        renders[name] = audio.read(out, RATE)
    in_browser, _ = render_in_browser(server, work, "program", "&play=programChange=on")
    passed, description = audio.MATHS_DRIFT_WEB.judge(in_browser, renders["program"], RATE)
    check(passed, f"a program change in the page against the native render: {description}")
    check(float(np.abs(renders["program"] - renders["no-program"]).max()) > 0.01,
          "the program change changed the sound")

    server.shutdown()
    return check.verdict()


if __name__ == "__main__":
    sys.exit(main())
