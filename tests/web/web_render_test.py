#!/usr/bin/env python3
"""The web edition renders like the desktop synth: headless Chromium renders the demo
phrase offline through the page's own worklet and engine, and the result is compared with
tarnovelle-render's output of the same file: the same length and the same onset to the
sample, and the same samples but for the maths library. WebAssembly brings its own C
library, whose pow, sin and tanhf differ from glibc's in the last bit now and then; the
samples then drift apart by a few 1e-7, and where a waveform's edge falls one sample
earlier or later the difference is one short transient. So: 99.9 % of the samples within
1e-5, no stretch beyond 1e-5 longer than 16 samples (one edge), and a correlation of at
least 0.99999. Then a parameter change posted for a frame inside a block must take effect
at the next block boundary, as the plug-in reads its parameters at block starts.

usage: web_render_test.py --web BUILD_WEB --render TARNOVELLE_RENDER --phrase MIDI --work DIR
"""
import argparse
import array
import json
import math
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True   # nothing written into the source tree
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "support"))
from browser import Chromium, ResultServer, skip_without_chromium  # noqa: E402
from checks import Checks  # noqa: E402
from wavfile import first_sound, read_float_wav  # noqa: E402

RATE = 48000
QUANTUM = 128          # the Web Audio render quantum: one engine block


def render_in_browser(server, work, name, query):
    url = f"{server.origin}/test/render.html?name={name}&events=/work/events.txt{query}"
    with Chromium(url, work / f"profile-{name}"):
        samples = array.array("f")
        samples.frombytes(server.wait(name, "samples", 300))
        milliseconds = float(server.wait(name, "milliseconds", 10))
    half = len(samples) // 2
    return list(samples[:half]), list(samples[half:]), milliseconds


def main():
    parser = argparse.ArgumentParser()
    for option in ("--web", "--render", "--phrase", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    web, work = Path(args.web), Path(args.work)
    skip_without_chromium()
    work.mkdir(parents=True, exist_ok=True)

    native = work / "native.wav"
    subprocess.run([args.render, "--float", args.phrase, str(native)], check=True)
    listing = subprocess.run([args.render, "--list-events", args.phrase], check=True,
                             capture_output=True, text=True).stdout
    (work / "events.txt").write_text(listing)
    left, right = read_float_wav(native, RATE)

    server = ResultServer({"/": web, "/test": HERE, "/work": work})
    check = Checks()

    # The demo phrase, as the native renderer renders it.
    web_left, web_right, ms = render_in_browser(server, work, "demo", "")
    seconds = len(left) / RATE
    print(f"Chromium rendered {seconds:.2f} s of audio in {ms / 1000:.2f} s ({seconds * 1000 / ms:.1f} x real time)")
    check(len(web_left) == len(left), f"length {len(web_left)} samples, native {len(left)}")
    check(first_sound(web_left) == first_sound(left),
          f"first sound at sample {first_sound(web_left)}, native {first_sound(left)}")
    native_samples, web_samples = left + right, web_left + web_right
    differences = [abs(a - b) for a, b in zip(native_samples, web_samples)]
    n = len(differences)
    within = sum(1 for d in differences if d <= 1e-5)
    longest = run = 0
    for d in differences:
        run = run + 1 if d > 1e-5 else 0
        longest = max(longest, run)
    same = sum(1 for d in differences if d == 0.0)
    correlation = math.fsum(a * b for a, b in zip(native_samples, web_samples)) / math.sqrt(
        math.fsum(a * a for a in native_samples) * math.fsum(b * b for b in web_samples))
    print(f"largest difference {max(differences):.3g}; {100.0 * sum(1 for d in differences if d <= 1e-6) / n:.2f} % "
          f"of the samples within 1e-6, {100.0 * same / n:.1f} % bit-identical")
    check(within >= 0.999 * n, f"{100.0 * within / n:.3f} % of the samples within 1e-5 of the native render")
    check(longest <= 16, f"longest stretch beyond 1e-5: {longest} samples (at most 16)")
    check(correlation >= 0.99999, f"correlation with the native render {correlation:.8f}")

    # A cutoff change posted for a frame inside a block, while notes sound: the same
    # samples up to the next block boundary, different from it on.
    cutoff = next(i for i, p in enumerate(json.loads((web / "tarnovelle-data.json").read_text())["parameters"])
                  if p["id"] == "cutoff")
    frame = first_sound(left) + 3 * RATE // 4 + 37
    boundary = (frame + QUANTUM - 1) // QUANTUM * QUANTUM
    changed, _, _ = render_in_browser(server, work, "change", f"&change={frame},{cutoff},300")
    first_difference = next((i for i, (a, b) in enumerate(zip(web_left, changed)) if a != b), None)
    check(first_difference == boundary,
          f"cutoff change posted for frame {frame} took effect at sample {first_difference}, "
          f"the next block boundary being {boundary}")

    server.shutdown()
    return check.verdict()


if __name__ == "__main__":
    sys.exit(main())
