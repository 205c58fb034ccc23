#!/usr/bin/env python3
"""The web edition's page, driven in headless Chromium as a user would, through Chromium's
remote-debugging input events:
- a link holding 24 values gives the page those values;
- a click on each preset button sets the 24 values the desktop's preset sets
  (tests/data/factory-presets-1.0.0.tsv);
- a computer key plays its note: A sounds C4 (MIDI note 72), measured by its pitch;
- a state file written by the desktop app (tests/data/state-1.0.0-lead.bin), chosen in the
  page's file input, gives the page the same 24 values, and the file the page's "Save
  current state..." writes renders in tarnovelle-render exactly as the app's own file;
- every case of the state contract (tests/data/state-cases.tsv) loads in the page to the
  bit as in the plug-in, or is refused with nothing changed;
- MIDI learn: a right-click on the CUTOFF knob, "Learn MIDI controller", a controller
  message fed to the page's MIDI handler: the knob follows the controller over its range,
  the binding outlives a reload, the refused controllers bind nothing, and once forgotten
  the controller does nothing;
- in a 1366x768 and a 1920x1080 window the whole panel and every button lie inside the
  window with nothing to scroll, the panel's proportions kept; on phones (390x844, 360x740
  and 844x390) the controls are laid out for the width, each at least 44 px each way and
  none outside the page's width, the keyboard a sideways strip of 36 px keys; in each a
  touch or a click on a key plays that key, and the accessibility tree is the same.

usage: web_panel_test.py --web BUILD_WEB --render TARNOVELLE_RENDER --phrase MIDI --data TESTS_DATA --work DIR
"""
import argparse
import json
import math
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET
from pathlib import Path

sys.dont_write_bytecode = True   # nothing written into the source tree
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "support"))
import audio  # noqa: E402
from library import library_rows  # noqa: E402
from browser import Chromium, ResultServer, skip_without_chromium  # noqa: E402
from checks import Checks  # noqa: E402
from devtools import DevTools  # noqa: E402
from state_cases import read_state_cases  # noqa: E402


def read_presets(path):
    rows = [line.split("\t") for line in Path(path).read_text().splitlines() if line and not line.startswith("#")]
    ids = rows[0][1:]
    return {row[0]: dict(zip(ids, map(float, row[1:]))) for row in rows[1:]}


def preset_button(name):
    return f"[...document.querySelectorAll('button.preset')].find(b => b.textContent === {json.dumps(name)})"


def state_values(path):
    """The parameter values of a state file as the desktop app writes it."""
    data = Path(path).read_bytes()
    if data[:4] != b"VC2!":
        raise ValueError(f"{path} is not a state file")
    length = int.from_bytes(data[4:8], "little")
    root = ET.fromstring(data[8:8 + length].rstrip(b"\0").decode())
    return {e.get("id"): float(e.get("value")) for e in root.iter("PARAM")}


def check_one_message_a_sound(page, check):
    """A sound reaches the plug-in whole, as one request of the WAM's (the audio is running
    by now)."""
    sent = page.evaluate(f"""(() => {{
        const port = tarnovelle.audio().node.port;
        const post = port.postMessage.bind(port), sent = [];
        port.postMessage = (m) => {{ sent.push(m.type ?? m.request); post(m); }};
        {preset_button("INIT")}.click();
        {preset_button("LEAD")}.click();
        port.postMessage = post;
        return sent;
    }})()""")
    check(sent == ["set/parameterValues", "set/parameterValues"],
          f"each preset reaches the plug-in as one message ({sent})")


def check_library_menu(page, check):
    """The page's sound menu holds the factory library, and each sound gives the page the
    values its line in presets/library.tsv sets."""
    rows = library_rows()
    listed = page.evaluate("[...document.querySelectorAll('#sounds optgroup option')].map(o => o.parentNode.label + ': ' + o.text)")
    check(listed == [f"{r[0]}: {r[1]}" for r in rows], f"the sound menu lists the {len(rows)} sounds of the library in order")
    wrong = []
    for index, (category, name, _, changes) in enumerate(rows):
        page.evaluate(f"(() => {{ const s = document.getElementById('sounds'); s.value = '{index}';"
                      " s.dispatchEvent(new Event('change')); })()")
        values = page.evaluate("tarnovelle.values()")
        for change in changes.split():
            key, value = change.split("=")
            if abs(values[key] - float(value)) > 1e-5 * max(1.0, abs(float(value))):
                wrong.append(f"{name} {key}={values[key]} (expected {value})")
    check(not wrong, "each sound from the menu sets its values" + (": " + ", ".join(wrong[:5]) if wrong else ""))


def check_midi_learn(page, check):
    knob = "document.querySelector('canvas[data-parameter=cutoff]')"

    def right_click(element):
        x, y = page.evaluate(f"""(() => {{ const r = ({element}).getBoundingClientRect();
                                        return [r.left + r.width / 2, r.top + r.height / 2]; }})()""")
        for kind in ("mousePressed", "mouseReleased"):
            page.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="right", clickCount=1)

    def menu_item(text):
        return f"[...document.querySelectorAll('#menu button')].find(b => b.textContent === '{text}')"

    def controller(number, value, channel=1):
        page.evaluate(f"tarnovelle.midiMessage([{0xB0 + channel - 1}, {number}, {value}])")
        return page.evaluate("tarnovelle.values().cutoff"), page.evaluate(f"Number({knob}.getAttribute('aria-valuenow'))")

    page.evaluate("localStorage.clear()")
    right_click(knob)
    page.click_element(menu_item("Learn MIDI controller"))
    check(page.evaluate(f"tarnovelle.learning() === 'cutoff' && {knob}.classList.contains('learning')"),
          "the knob waits for a controller, framed")
    for number in (1, 120, 123):
        controller(number, 0)
    check(page.evaluate("tarnovelle.learning()") == "cutoff" and page.evaluate("tarnovelle.bindings()") == [],
          "the mod wheel and controllers 120 and 123 cannot be learned")
    seen = [controller(74, v) for v in (0, 64, 127)]
    expected = [40.0, 40 + round(17960 * 64 / 127), 18000.0]
    check([v for v, _ in seen] == expected and [k for _, k in seen] == expected,
          f"controller 74 at 0, 64 and 127 moves CUTOFF and its knob to {expected} (got {seen})")
    check(not page.evaluate(f"{knob}.classList.contains('learning')"), "the frame goes once bound")

    page.evaluate("window.beforeReload = true; location.reload()")
    page.wait_for("!window.beforeReload && window.tarnovelle && window.tarnovelle.ready === true")
    check(controller(74, 0)[0] == 40.0 and controller(74, 127)[0] == 18000.0,
          "after a reload the binding still moves CUTOFF")

    right_click(knob)
    page.click_element(menu_item("Forget MIDI controller"))
    check(controller(74, 0)[0] == 18000.0 and page.evaluate("tarnovelle.bindings()") == [],
          "once forgotten, the controller does nothing")


def check_playing_page(page, check, data):
    """The Playing page: the desktop's settings, named, each kept across a reload."""
    page.evaluate("localStorage.removeItem('tarnovelle-playing')")
    page.click_element("document.getElementById('playingButton')")
    titles = page.evaluate("[...document.querySelectorAll('#playingPage label span')].map(s => s.textContent)")
    check(titles[:-1] == [c["title"] for c in data["playing"]] and titles[-1].startswith("Tuning: twelve equal"),
          f"the Playing page names the desktop's {len(data['playing'])} settings and the tuning (got {titles})")
    # A bad Scala scale is refused and changes nothing; a good one is the tuning.
    refused = page.evaluate("tarnovelle.useTuning('A scale\\n2\\n0/1\\n2/1\\n', '', 'bad.scl')")
    after_bad = page.evaluate("tarnovelle.tuning()")
    said = page.evaluate("document.getElementById('status').textContent")
    taken = page.evaluate("tarnovelle.useTuning('! x\\nFive\\n5\\n240.0\\n480.0\\n720.0\\n960.0\\n2/1\\n', '', 'five.scl')")
    check(refused is False and after_bad["scale"] == "" and "line 3: the ratio '0/1' has a zero" in said and taken is True
          and page.evaluate("tarnovelle.tuning()")["scale"].startswith("! x"),
          f"a bad Scala scale is refused by its line ({said!r}) and a good one taken")
    page.evaluate("tarnovelle.useTuning('', '', 'equal')")
    page.evaluate("""(() => {
        const mode = document.querySelector('#playingPage select[name=voiceMode]');
        mode.value = 'legato';
        mode.dispatchEvent(new Event('change'));
        const bend = document.querySelector('#playingPage input[name=bendUp]');
        bend.value = '12';
        bend.dispatchEvent(new Event('input'));
        document.getElementById('playingPage').close();
    })()""")
    set_now = page.evaluate("tarnovelle.playing()")
    page.evaluate("window.beforeReload = true; location.reload()")
    page.wait_for("!window.beforeReload && window.tarnovelle && window.tarnovelle.ready === true")
    kept = page.evaluate("tarnovelle.playing()")
    shown = page.evaluate("document.querySelector('#playingPage select[name=voiceMode]').value")
    check(set_now["voiceMode"] == "legato" and set_now["bendUp"] == "12" and kept == set_now and shown == "legato",
          f"legato and a bend of 12 set on the page are kept across a reload (got {kept})")
    page.evaluate("localStorage.removeItem('tarnovelle-playing')")


# Windows the page is opened in: (width, height, a phone's touch screen).
WINDOWS = [(390, 844, True), (360, 740, True), (844, 390, True), (1366, 768, False), (1920, 1080, False)]


def check_midi_learn_cases(page, check, data):
    """The page's MIDI learn (web/learn.js) against the table of its rules that the app's
    tests run too (tests/data/midi-learn-cases.tsv): each case from no binding, each step's
    outcome as the table states it."""
    rows = [line.split("\t") for line in (data / "midi-learn-cases.tsv").read_text().splitlines()
            if line and not line.startswith("#")]
    wrong = page.evaluate("""(async (rows) => {
        const { Bindings } = await import(new URL('learn.js', document.baseURI).href);
        const ids = Object.keys(tarnovelle.values());
        const memory = { items: {}, getItem(k) { return this.items[k] ?? null; }, setItem(k, v) { this.items[k] = v; } };
        const wrong = [];
        let bindings = null, current = null;
        for (const [name, step, expected] of rows) {
            if (name !== current) {
                current = name;
                memory.items = {};
                bindings = new Bindings(ids, memory);
            }
            const [verb, ...args] = step.split(" ");
            let got = "-";
            if (verb === "learn") bindings.startLearning(args[0]);
            else if (verb === "cancel") bindings.cancelLearning();
            else if (verb === "forget") bindings.forget(args[0]);
            else if (verb === "forgetall") bindings.forgetAll();
            else if (verb === "waiting") got = bindings.learning ?? "-";
            else if (verb === "bindings")
                got = bindings.list.map((b) => `${b.controller}/${b.channel}/${b.parameter}`).join(" ") || "-";
            else if (verb === "bind")
                got = String(bindings.bind({ controller: Number(args[0]), channel: Number(args[1]), parameter: args[2] }));
            else if (verb === "cc") {
                const moved = bindings.handle(Number(args[0]), Number(args[1]), Number(args[2]));
                if (moved) {
                    const value = Math.round(moved.normalised * 127);
                    got = moved.normalised === value / 127 ? `${moved.parameter} ${value}` : `${moved.parameter} ${moved.normalised}`;
                }
            } else got = `no step ${verb}`;
            if (got !== expected) wrong.push(`${name}: ${step}: ${got} (expected ${expected})`);
        }
        return wrong;
    })""" + f"({json.dumps(rows)})")
    check(not wrong, f"the page keeps the {len(rows)} steps of MIDI learn's rules as the app does"
                     + (":\n    " + "\n    ".join(wrong) if wrong else ""))


def accessibility_tree(page):
    """The page's accessibility tree as a screen reader reads it: (role, name) of each named
    node that is not ignored, in document order."""
    nodes = {node["nodeId"]: node for node in page.call("Accessibility.getFullAXTree")["nodes"]}
    tree = []

    def walk(node):   # depth first, as a screen reader reads: wrappers add nothing of their own
        role = node.get("role", {}).get("value", "")
        name = node.get("name", {}).get("value", "")
        if not node.get("ignored") and name and role not in ("StaticText", "InlineTextBox", "generic", "none"):
            tree.append((role, name))
        for child in node.get("childIds", []):
            if child in nodes:
                walk(nodes[child])

    walk(next(n for n in nodes.values() if "parentId" not in n))
    return tree


def check_fits_every_window(page, check):
    trees = {}
    for width, height, phone in WINDOWS:
        page.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1,
                  mobile=phone)
        page.call("Emulation.setTouchEmulationEnabled", enabled=phone)
        page.wait_for(f"document.documentElement.clientWidth === {width}"
                      f" && document.documentElement.clientHeight === {height}")
        time.sleep(0.3)  # the page's resize handler
        name = f"{width}x{height}"
        trees[name] = accessibility_tree(page)
        if width < 1180 * 0.75:
            check_phone_layout(page, check, name, width, phone)
            continue
        seen = page.evaluate("""(() => {
            const box = (e) => { const r = e.getBoundingClientRect();
                                 return [e.id || e.textContent, r.left, r.top, r.right, r.bottom]; };
            const root = document.scrollingElement;
            return { panel: box(document.getElementById('panel')),
                     buttons: [...document.querySelectorAll('button')].map(box),
                     scroll: [root.scrollWidth, root.scrollHeight] };
        })()""")
        outside = [b[0] for b in [seen["panel"], *seen["buttons"]]
                   if b[1] < -0.5 or b[2] < -0.5 or b[3] > width + 0.5 or b[4] > height + 0.5]
        check(not outside, f"{name}: the panel and its buttons lie inside the window"
                           + (f" (outside: {', '.join(outside)})" if outside else ""))
        check(seen["scroll"][0] <= width and seen["scroll"][1] <= height,
              f"{name}: nothing to scroll (the page is {seen['scroll'][0]}x{seen['scroll'][1]})")
        _, left, top, right, bottom = seen["panel"]
        check(abs((right - left) / (bottom - top) - 1180 / 740) < 0.01,
              f"{name}: the panel keeps its proportions ({right - left:.0f}x{bottom - top:.0f})")

        # C4 (note 72) is the 21st white key from C1, 18 panel pixels each, its middle low
        # on the key where no black key reaches; the keyboard's box is 22, 610 (1136 x 112).
        scale = (right - left) / 1180
        x, y = left + (22 + 21 * 18 + 9) * scale, top + (610 + 100) * scale
        check_c4(page, check, name, x, y, phone)
    page.call("Emulation.clearDeviceMetricsOverride")
    desktop = trees["1366x768"]
    for name, tree in trees.items():
        check(tree == desktop, f"{name}: the accessibility tree is the desktop page's ({len(tree)} named nodes)"
                               + ("" if tree == desktop else f": {tree} against {desktop}"))


def check_c4(page, check, name, x, y, touch):
    """A touch or a click at (x, y), C4 on the keyboard, plays C4 and then nothing."""
    if touch:
        page.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
    else:
        page.call("Input.dispatchMouseEvent", type="mousePressed", x=x, y=y, button="left", clickCount=1)
    held = page.evaluate("tarnovelle.heldNotes()")
    if touch:
        page.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
    else:
        page.call("Input.dispatchMouseEvent", type="mouseReleased", x=x, y=y, button="left", clickCount=1)
    after = page.evaluate("tarnovelle.heldNotes()")
    check(held == [72] and after == [], f"{name}: a {'touch' if touch else 'click'} on C4 plays C4 "
                                        f"(held {held}, then {after})")


def check_phone_layout(page, check, name, width, touch):
    """A window too narrow for the panel at 75%: the controls laid out for the width, each
    at least 44 px each way and inside the page's width, nothing to scroll sideways but the
    keyboard's strip, whose white keys are 36 px wide."""
    seen = page.evaluate("""(() => {
        const box = (e) => { const r = e.getBoundingClientRect();
                             return [e.getAttribute('aria-label') || e.id || e.textContent.trim(),
                                     r.left, r.top, r.width, r.height]; };
        const controls = [...document.querySelectorAll(
            '#panel canvas.knob, #panel select, #panel button, #bar button, #bar select, #panel .strip')];
        const keys = document.querySelector('canvas.keyboard').getBoundingClientRect();
        return { controls: controls.map(box), scrollWidth: document.scrollingElement.scrollWidth,
                 keyWidth: keys.width * 18 / 1136 };
    })()""")
    small = [c[0] for c in seen["controls"] if c[3] < 44 or c[4] < 44]
    check(not small, f"{name}: every one of the {len(seen['controls'])} controls is at least 44 px each way"
                     + (f" (smaller: {', '.join(small)})" if small else ""))
    outside = [c[0] for c in seen["controls"] if c[1] < -0.5 or c[1] + c[3] > width + 0.5]
    check(not outside, f"{name}: no control outside the page's width" + (f" ({', '.join(outside)})" if outside else ""))
    check(seen["scrollWidth"] <= width, f"{name}: nothing to scroll sideways (the page is {seen['scrollWidth']} wide)")
    check(abs(seen["keyWidth"] - 36) < 0.5, f"{name}: the keyboard's white keys are {seen['keyWidth']:.1f} px wide")
    # C4 brought into view in its strip, then touched.
    x, y = page.evaluate("""(() => {
        const strip = document.querySelector('#panel .strip');
        strip.scrollIntoView({ block: 'center' });
        strip.scrollLeft = 21 * 36 - 100;
        const r = document.querySelector('canvas.keyboard').getBoundingClientRect();
        return [r.left + (21 * 18 + 9) * r.width / 1136, r.top + 100 * r.height / 112];
    })()""")
    check_c4(page, check, name, x, y, touch)
    page.evaluate("window.scrollTo(0, 0)")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--web", "--render", "--phrase", "--data", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    web, work, data = Path(args.web), Path(args.work), Path(args.data)
    skip_without_chromium()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    maxima = {p["id"]: p["maximum"] for p in json.loads((web / "tarnovelle-data.json").read_text())["parameters"]}

    server = ResultServer({"/": web, "/test": HERE, "/data": data})
    check = Checks()

    def same_values(got, expected):
        wrong = [f"{k}={got.get(k)} (expected {v})" for k, v in expected.items()
                 if got.get(k) is None or abs(got[k] - v) > 1e-5 * max(1.0, abs(v))]
        return wrong

    profile = work / "profile"
    with Chromium(f"{server.origin}/index.html", profile,
                  extra=["--remote-debugging-port=0", "--remote-debugging-address=127.0.0.1",
                         "--window-size=1280,1000"]):
        page = DevTools(profile)
        page.wait_for("window.tarnovelle && window.tarnovelle.ready === true")

        # Preset buttons, each after every value was moved to its maximum.
        for turn, (name, expected) in enumerate(read_presets(data / "factory-presets-1.0.0.tsv").items()):
            # A link to a sound with every value at its maximum ("turn" makes each link new).
            page.evaluate("location.hash = '#" + "&".join(f"{k}={v}" for k, v in maxima.items()) + f"&turn={turn}'")
            page.wait_for(f"tarnovelle.values().cutoff === {maxima['cutoff']}")
            if turn == 0:
                wrong = same_values(page.evaluate("tarnovelle.values()"), maxima)
                check(not wrong, "a link with 24 values gives the page those values"
                                 + (f": {', '.join(wrong)}" if wrong else ""))
            page.click_element(preset_button(name))
            wrong = same_values(page.evaluate("tarnovelle.values()"), expected)
            check(not wrong, f"a click on {name} sets the 24 values of the desktop's {name}"
                             + (f": {', '.join(wrong)}" if wrong else ""))

        # The computer key A plays C4 (MIDI note 72, 523.25 Hz) with the INIT sound.
        page.click_element(preset_button("INIT"))
        page.key("keyDown", "a")
        page.wait_for("tarnovelle.audio().node !== null", timeout=30)
        recorded = page.evaluate("""(async () => {
            const { context, node } = tarnovelle.audio();
            await context.audioWorklet.addModule('/test/recorder.js');
            const recorder = new AudioWorkletNode(context, 'recorder', { processorOptions: { frames: 12000 } });
            node.connect(recorder);
            recorder.connect(context.destination);
            const samples = await new Promise(done => { recorder.port.onmessage = e => done(e.data); });
            return { rate: context.sampleRate, samples: Array.from(samples) };
        })()""")
        page.key("keyUp", "a")
        level = math.sqrt(sum(v * v for v in recorded["samples"]) / len(recorded["samples"]))
        check(level > 0.01, f"the key A sounds (RMS {level:.3f})")
        if level > 0.01:
            samples = recorded["samples"]
            heard = audio.pitch(samples[len(samples) // 4:], recorded["rate"]) or 0.0
            expected = 440.0 * 2 ** ((72 - 69) / 12)
            check(abs(heard / expected - 1) < 0.01,
                  f"the key A plays {heard:.1f} Hz, C4 being {expected:.1f} Hz")

        # A state file from the desktop app, chosen in the page's file input.
        app_state = data / "state-1.0.0-lead.bin"
        document = page.call("DOM.getDocument")["root"]["nodeId"]
        node = page.call("DOM.querySelector", nodeId=document, selector="#file")["nodeId"]
        page.call("DOM.setFileInputFiles", nodeId=node, files=[str(app_state.resolve())])
        page.wait_for("document.getElementById('status').textContent.startsWith('Loaded')", timeout=10)
        wrong = same_values(page.evaluate("tarnovelle.values()"), state_values(app_state))
        check(not wrong, "the app's state file gives the page the same 24 values"
                         + (f": {', '.join(wrong)}" if wrong else ""))

        # The page's "Save current state..." file, as a download.
        downloads = work / "downloads"
        downloads.mkdir()
        browser = DevTools(profile, browser=True)
        browser.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=str(downloads.resolve()))
        page.click_element("document.getElementById('save')")
        saved = downloads / "Tarnovelle.state"
        deadline = time.monotonic() + 20
        while not saved.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        # The state contract: each case through the page's loader, over the known state.
        parameters = json.loads((web / "tarnovelle-data.json").read_text())["parameters"]
        ids = [p["id"] for p in parameters]
        cases = read_state_cases(data / "state-cases.tsv", data.parent / "fuzz" / "corpus" / "state",
                                 ids, [p["default"] for p in parameters])
        load = """(bytes => { try { tarnovelle.loadState(new Uint8Array(bytes)); return true; }
                              catch (e) { return e.message; } })"""
        wrong = []
        for name, data_bytes, expected in cases[1:]:
            page.evaluate(f"{load}({list(cases[0][1])})")
            answer = page.evaluate(f"{load}({list(data_bytes)})")
            got = page.evaluate("tarnovelle.values()")
            after = [got[i] for i in ids]
            if expected is None:
                if answer is True or after != cases[0][2]:
                    wrong.append(f"{name}: loaded, or changed a value ({answer})")
            elif answer is not True or after != expected:
                wrong.append(f"{name}: " + ("refused: " + str(answer) if answer is not True else ", ".join(
                    f"{i}={g!r} (expected {e!r})" for i, g, e in zip(ids, after, expected) if g != e)))
        check(not wrong, f"the page loads the {len(cases) - 1} state cases over the known state as the plug-in does"
                         + (":\n    " + "\n    ".join(wrong) if wrong else ""))

        check_one_message_a_sound(page, check)
        check_library_menu(page, check)
        check_midi_learn(page, check)
        check_midi_learn_cases(page, check, data)
        check_playing_page(page, check, json.loads((web / "tarnovelle-data.json").read_text()))
        check_fits_every_window(page, check)

        page.close()
        browser.close()
    server.shutdown()

    check(saved.exists(), f"the page saved {saved.name}")
    if saved.exists():
        renders = []
        for state in (app_state, saved):
            out = work / f"render-{state.stem}.wav"
            run = subprocess.run([args.render, "--float", "--state", str(state), args.phrase, str(out)],
                                 capture_output=True, text=True)
            check(run.returncode == 0, f"tarnovelle-render loads {state.name}" + (f": {run.stderr}" if run.stderr else ""))
            renders.append(out.read_bytes() if out.exists() else b"")
        check(renders[0] == renders[1] and renders[0] != b"",
              "the page's saved file renders exactly as the app's own file")

    return check.verdict()


if __name__ == "__main__":
    sys.exit(main())
