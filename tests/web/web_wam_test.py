#!/usr/bin/env python3
"""The web plug-in (a WAM 2.0 module) in a WAM host of the tests' own, on the SDK's
initializeWamHost in headless Chromium: loaded twice on one page, the demo phrase played
through wam-midi in an OfflineAudioContext at 48 kHz and compared with the web edition's
own render (to the bit) and with tarnovelle-render (within the maths-library drift of the
browser); a note at t = 0.1 s starting at frame 4800, and automation at t = 0.5 s counting
from frame 24000; parameters set and read, plain and
normalised, on the grid; a desktop state through setState and getState, the same values
and the same bytes; bad states refused without a change; the panel from createGui in the
host's page, on the instance's values and moving it. Then `npm pack` makes the
package of the plug-in's folder.

usage: web_wam_test.py --web BUILD_WEB_SITE --render TARNOVELLE_RENDER --phrase MIDI --library DIR --work DIR
"""
import argparse
import json
import shutil
import subprocess
import sys
import tarfile
import xml.etree.ElementTree as ET
from pathlib import Path

sys.dont_write_bytecode = True   # nothing written into the source tree
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "support"))
import numpy as np  # noqa: E402

import audio  # noqa: E402
from browser import Chromium, ResultServer, skip_without_chromium  # noqa: E402
from checks import Checks  # noqa: E402
from web_render_test import native_phrase, render_in_browser  # noqa: E402

RATE = 48000


def state_values(data):
    """The values of a state file as the desktop writes it ("VC2!", length, XML)."""
    length = int.from_bytes(data[4:8], "little")
    root = ET.fromstring(data[8:8 + length].rstrip(b"\0").decode())
    return {e.get("id"): float(e.get("value")) for e in root.iter("PARAM")}


def main():
    parser = argparse.ArgumentParser()
    for option in ("--web", "--render", "--phrase", "--library", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    web, work = Path(args.web), Path(args.work)
    skip_without_chromium()
    work.mkdir(parents=True, exist_ok=True)

    native_sound = native_phrase(args.render, args.phrase, work)
    desktop = Path(args.library) / "presets" / "Pad" / "Glass Choir.state"
    shutil.copyfile(desktop, work / "desktop.state")

    server = ResultServer({"/": web, "/test": HERE, "/work": work})
    check = Checks()

    with Chromium(f"{server.origin}/test/wam_host.html?name=wam", work / "profile-wam"):
        samples = np.frombuffer(server.wait("wam", "samples", 300), dtype="<f4").astype(np.float64)
        results = json.loads(server.wait("wam", "results", 30))
    wam_sound = samples.reshape(2, -1).T
    own_sound, _ = render_in_browser(server, work, "own", "")

    descriptor = results["descriptor"]
    version = (HERE.parent.parent / "VERSION").read_text().strip()
    check(descriptor["identifier"] == "audio.orvanel.tarnovelle" and descriptor["name"] == "Tarnovelle"
          and descriptor["version"] == version and descriptor["isInstrument"] and descriptor["hasMidiInput"]
          and descriptor["hasAudioOutput"] and not descriptor["hasAudioInput"],
          f"the descriptor names the synth, version {version}, an instrument with MIDI in and audio out")
    check(results["secondInstanceId"], "two instances on one page, each its own")

    differing = int(np.count_nonzero(wam_sound != own_sound))
    check(differing == 0, f"the phrase through wam-midi is the web edition's own render, to the bit "
                          f"({differing} samples differ)")
    passed, description = audio.MATHS_DRIFT_WEB.judge(wam_sound, native_sound, RATE)
    check(passed, f"the phrase against tarnovelle-render: {description}")
    # The native render's first note is at frame 0: its first sound sample is the offset
    # of a note's sound from its event, which a note at 0.1 s keeps.
    offset = audio.onset(native_sound, threshold=0)
    check(results["noteStarts"] == 4800 + offset,
          f"a note at t = 0.1 s sounds from frame {results['noteStarts']} (its event at frame 4800, "
          f"the sound {offset} sample(s) after it as in the native render)")

    check(results["automationFrom"] == 24000,
          f"wam-automation at t = 0.5 s, inside a render quantum, counts from frame {results['automationFrom']}")

    info = results["info"]
    check(info["count"] == 24 and info["cutoff"]["minValue"] == 40 and info["cutoff"]["maxValue"] == 18000
          and info["cutoff"]["units"] == "Hz" and info["wave1"]["type"] == "choice"
          and info["wave1"]["choices"] == ["Sine", "Square", "Saw", "Triangle", "Pulse"],
          "24 parameters with their ranges, units and the selectors' choices")
    plain, normalised = results["plain"], results["normalised"]
    check(plain["cutoff"]["value"] == 1235 and abs(normalised["cutoff"]["value"] - (1235 - 40) / 17960) < 1e-9,
          f"cutoff set to 1234.56 holds 1235 on its grid, normalised {normalised['cutoff']['value']:.6f}")
    check(abs(plain["res"]["value"] - 0.475) < 1e-6 and abs(normalised["res"]["value"] - 0.5) < 1e-6,
          f"resonance set to 0.5 normalised holds {plain['res']['value']:.6f} (0.475 of 0..0.95)")
    check(results["afterNaN"] == 1235, "a value that is not a number changes nothing")

    expected = state_values(desktop.read_bytes())
    got = results["desktopValues"]
    wrong = [k for k in expected if abs(got[k] - expected[k]) > 1e-6 * max(1, abs(expected[k]))]
    check(results["tookDesktop"] and not wrong, f"a desktop state gives its 24 values ({wrong or 'all equal'})")
    check(results["savedFormat"] == "tarnovelle-state" and results["sameBytes"],
          "getState gives back the desktop's very state block")
    check(results["savedAsJson"], "the state kept as JSON loads again")
    check(results["guiShowsValues"] and results["guiMovesInstance"],
          "createGui gives the panel, which opens on the instance's values and moves the instance")
    for refused in results["refused"]:
        check(not refused["took"] and refused["unchanged"], f"a bad state ({refused['what']}) is refused, nothing changed")

    # The package a web developer installs: npm pack of the plug-in's folder.
    if shutil.which("npm") is None:
        print("  (npm is missing: scripts/setup test installs it; the package is not made)")
    else:
        pack = work / "pack"
        shutil.rmtree(pack, ignore_errors=True)
        pack.mkdir()
        made = subprocess.run(["npm", "pack", "--pack-destination", str(pack), str(web / "wam")], check=True,
                              capture_output=True, text=True, cwd=work).stdout.strip().splitlines()[-1]
        with tarfile.open(pack / made) as archive:
            names = set(archive.getnames())
        wanted = {f"package/{n}" for n in ("index.js", "processor.js", "gui.js", "engine.js", "tarnovelle.wasm",
                                           "descriptor.json", "thumbnail.svg", "sdk/index.js", "package.json")}
        check(wanted <= names, f"npm pack made {made} with the module, worklet, engine, descriptor and thumbnail "
                               f"({len(names)} files)")

    server.shutdown()
    return check.verdict()


if __name__ == "__main__":
    sys.exit(main())
