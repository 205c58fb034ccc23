"""What a Linux screen reader finds of the running app, through AT-SPI as Orca reads it.

usage: screen_reader.py WINDOW_ID ZOOM_PERCENT LIBRARY_TSV [--interact]

Walks the app's accessibility tree: every knob, selector, preset button and the keyboard with
its role, name, value in words and range, and their extents at the zoom. With --interact also
the keyboard and the values: Tab moves the focus and the focus events follow; Shift+F10 opens
the focused knob's menu; a value set through AT-SPI moves the knob (the caller then finds it
in the settings file); a preset button pressed through AT-SPI sends the value-changed events
a screen reader listens for; an arrow key on a focused knob does too.
"""

import subprocess
import sys
import time

import os

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi import attribute, descendants, fail  # noqa: E402
from gi.repository import GLib

window_id, zoom = sys.argv[1], int(sys.argv[2])
library_tsv = sys.argv[3]
interact = "--interact" in sys.argv[4:]
scale = zoom / 100.0


# The published parameters as the README's table gives them, and the texts the panel speaks.
KNOBS = {
    # spoken name: (value in words at the default, minimum, maximum, step)
    "Oscillator 1 level": ("0.750", 0, 1, 0.001),
    "Detune": ("0.07 semitones", -12, 12, 0.01),
    "Cutoff": ("4500 Hz", 40, 18000, 1),
    "Resonance": ("0.180", 0, 0.95, 0.001),
    "Attack": ("0.010 s", 0.001, 5, 0.001),
    "Release": ("0.380 s", 0.005, 8, 0.001),
    "LFO rate": ("3.200 Hz", 0.05, 15, 0.001),
    "Delay time": ("0.340 s", 0.08, 0.9, 0.001),
}
KNOB_COUNT, PANEL_W, PANEL_H = 22, 1180, 740
# Cutoff's knob: column 0, row 1 of the panel's 118-pixel grid, 102 x 86 at (25, 136) in its cell.
CUTOFF_BOX = (25, 136 + 118, 102, 86)


def pump(seconds):
    """Lets the bus's events in for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.01)


def find_app():
    for _ in range(150):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "Tarnovelle":
                return app
        time.sleep(0.2)
    fail("no application named Tarnovelle on the accessibility bus")


def extents(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y, e.width, e.height)


def near(a, b, slack=1.5):
    return abs(a - b) <= slack


app = find_app()
frames = [c for c in app if c.getRole() == pyatspi.ROLE_FRAME]
if len(frames) != 1:
    fail("expected one frame, found %d: %s" % (len(frames), [c.name for c in app]))
frame = frames[0]
panels = [c for c in frame if c.name == "Tarnovelle" and c.getRole() == pyatspi.ROLE_PANEL]
if not panels:
    fail("the frame has no panel named Tarnovelle: %s" % [(c.getRoleName(), c.name) for c in frame])
panel = panels[0]
unnamed = [c.getRoleName() for c in frame if not c.name]
if unnamed:
    fail("the frame holds unnamed objects beside the panel: %s" % unnamed)
if panel.description != "Eight-voice virtual-analog synthesizer":
    fail("the panel's description is %r" % panel.description)

controls = list(panel)
sliders = [c for c in controls if c.getRole() == pyatspi.ROLE_SLIDER]
boxes = [c for c in controls if c.getRole() == pyatspi.ROLE_COMBO_BOX]
buttons = [c for c in controls if c.getRole() == pyatspi.ROLE_PUSH_BUTTON]
keyboards = [c for c in controls if c.name == "Keyboard"]
if len(sliders) != KNOB_COUNT or len(boxes) != 2 or len(buttons) != 4 or len(keyboards) != 1:
    fail("the panel holds %d sliders, %d selectors, %d buttons, %d keyboards"
         % (len(sliders), len(boxes), len(buttons), len(keyboards)))
# The reading order is the panel's: knob rows, then the selectors, the presets, the keyboard.
if controls[0].name != "Oscillator 1 level" or controls[-1].name != "Keyboard" \
        or controls.index(boxes[0]) != KNOB_COUNT:
    fail("the reading order is %s" % [c.name for c in controls])

keyboard = keyboards[0]
if keyboard.getRole() != pyatspi.ROLE_PANEL or attribute(keyboard, "valuetext") != "No keys held":
    fail("the keyboard is a %s whose value reads %r" % (keyboard.getRoleName(), attribute(keyboard, "valuetext")))

by_name = {s.name: s for s in sliders}
for name, (words, low, high, step) in KNOBS.items():
    if name not in by_name:
        fail("no knob named %r among %s" % (name, sorted(by_name)))
    knob = by_name[name]
    value = knob.queryValue()
    if attribute(knob, "valuetext") != words:
        fail("%s speaks its value as %r, not %r" % (name, attribute(knob, "valuetext"), words))
    if not (near(value.minimumValue, low, 1e-6) and near(value.maximumValue, high, 1e-6)
            and near(value.minimumIncrement, step, 1e-6)):
        fail("%s ranges %s to %s by %s" % (name, value.minimumValue, value.maximumValue, value.minimumIncrement))
for knob in sliders:
    state = knob.getState()
    if not knob.description or attribute(knob, "valuetext") is None \
            or not state.contains(pyatspi.STATE_FOCUSABLE) or not state.contains(pyatspi.STATE_SHOWING):
        fail("knob %r lacks a description, a value in words or a state" % knob.name)
for number, box in enumerate(boxes, 1):
    text = box.queryText()
    if box.name != "Oscillator %d waveform" % number or text.getText(0, -1) != "Saw":
        fail("selector %r shows %r" % (box.name, text.getText(0, -1)))
names = [b.name for b in buttons]
if names != ["Load the INIT preset", "Load the WARM PAD preset", "Load the BASS preset", "Load the LEAD preset"]:
    fail("the preset buttons are %s" % names)

# Extents, in the screen's pixels at the zoom.
px, py, pw, ph = extents(panel)
if not (near(pw, PANEL_W * scale) and near(ph, PANEL_H * scale)):
    fail("the panel is %d x %d at %d%%" % (pw, ph, zoom))
geometry = dict(line.split("=") for line in subprocess.run(
    ["xdotool", "getwindowgeometry", "--shell", window_id], capture_output=True, text=True).stdout.split())
wx, wy, ww, wh = (int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
if not (wx <= px and px + pw <= wx + ww + 1 and wy <= py and py + ph <= wy + wh + 1):
    fail("the panel %s lies outside its window %s" % ((px, py, pw, ph), (wx, wy, ww, wh)))
cx, cy, cw, ch = extents(by_name["Cutoff"])
bx, by, bw, bh = (v * scale for v in CUTOFF_BOX)
if not (near(cx - px, bx) and near(cy - py, by) and near(cw, bw) and near(ch, bh)):
    fail("Cutoff lies at %s in the panel at %d%%, expected %s" % ((cx - px, cy - py, cw, ch), zoom, (bx, by, bw, bh)))
print("tree: %d knobs, %d selectors, %d buttons and the keyboard; panel %d x %d at %d%%, Cutoff %s"
      % (len(sliders), len(boxes), len(buttons), pw, ph, zoom, (cx - px, cy - py, cw, ch)))

if not interact:
    sys.exit(0)

events = []


def heard(event):
    try:
        events.append((event.type, event.detail1, event.source.name, event.source.getRoleName()))
    except Exception:  # the source may be gone already (a closed menu)
        pass


for kind in ("object:state-changed:focused", "object:property-change:accessible-value", "focus:",
             "object:property-change:accessible-name"):
    pyatspi.Registry.registerEventListener(heard, kind)


def key(name):
    subprocess.run(["xdotool", "key", "--window", window_id, name], check=True)


def wait_for(what, test, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pump(0.1)
        if test():
            return
    fail("%s; heard %s" % (what, events[-12:]))


def focused_on(name):
    return any(e[0].startswith("object:state-changed:focused") and e[1] == 1 and e[2] == name for e in events)


# Tab from the window's start: the app's Options, the notice that no audio device is open
# (where none is), then the first knob.
key("Tab")
wait_for("Tab did not bring the focus to Options", lambda: focused_on("Options"))
notice = "No audio device: choose one..."
if any(c.name == notice for c in descendants(frame)):
    key("Tab")
    wait_for("Tab did not bring the focus to the no-device notice", lambda: focused_on(notice))
key("Tab")
wait_for("Tab did not bring the focus to the first knob", lambda: focused_on("Oscillator 1 level"))
if not sliders[0].getState().contains(pyatspi.STATE_FOCUSED):
    fail("the first knob has the focus but says it has not")
key("Tab")
wait_for("a second Tab did not move on to the next knob", lambda: focused_on("Oscillator 2 level"))

# An arrow key moves the focused knob one step.
events.clear()
key("Up")
wait_for("Up moved no knob", lambda: any(e[0].endswith("accessible-value") and e[2] == "Oscillator 2 level"
                                          for e in events))
if attribute(sliders[1], "valuetext") != "0.351":
    fail("Up took Oscillator 2 level to %s, not 0.351" % attribute(sliders[1], "valuetext"))

# A computer key held on the focused keyboard: its value tells the note held.
keyboard.queryComponent().grabFocus()
wait_for("the keyboard took no focus", lambda: focused_on("Keyboard"))
subprocess.run(["xdotool", "keydown", "--window", window_id, "a"], check=True)
wait_for("the keyboard's value does not tell C4 held", lambda: attribute(keyboard, "valuetext") == "C4 held")
subprocess.run(["xdotool", "keyup", "--window", window_id, "a"], check=True)
wait_for("the keyboard's value still tells a key held", lambda: attribute(keyboard, "valuetext") == "No keys held")
sliders[1].queryComponent().grabFocus()
wait_for("Oscillator 2 level took no focus", lambda: sliders[1].getState().contains(pyatspi.STATE_FOCUSED))

# Shift+F10 opens the focused knob's own menu.
key("shift+F10")


def menu_items():
    for window in app:
        if window.getRole() == pyatspi.ROLE_MENU:
            return [d.name for d in descendants(window) if d.getRole() in (pyatspi.ROLE_MENU_ITEM,
                                                                           pyatspi.ROLE_CHECK_MENU_ITEM)]
    return []


wait_for("Shift+F10 opened no menu", lambda: "Learn MIDI controller" in menu_items())
# The menu says what it is for, and holds its greyed items too, marked so: forgetting a
# controller none is bound to, and redoing with nothing undone.
menu = [w for w in app if w.getRole() == pyatspi.ROLE_MENU][0]
if menu.name != "Oscillator 2 level":
    fail("the knob's menu is named %r" % menu.name)
items = {d.name: d.getState().contains(pyatspi.STATE_ENABLED) for d in descendants(menu)
         if d.getRole() in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM)}
if items != {"Learn MIDI controller": True, "Forget MIDI controller": False, 'Undo "Oscillator 2 level"': True,
             "Redo": False}:
    fail("the knob's menu holds %r (item: enabled)" % items)
events.clear()
key("Escape")
wait_for("Escape left the menu open", lambda: not menu_items())
# The focus is told again on the knob that has the keys.
wait_for("after Escape the focus was not told on the knob again", lambda: focused_on("Oscillator 2 level"))

# A selector's list, opened with Return and closed with Escape: the focus is told again on
# the selector.
boxes[0].queryComponent().grabFocus()
wait_for("the first selector took no focus", lambda: boxes[0].getState().contains(pyatspi.STATE_FOCUSED))
key("Return")
wait_for("Return opened no list on the selector", lambda: "Triangle" in menu_items())
events.clear()
key("Escape")
wait_for("Escape left the selector's list open", lambda: not menu_items())
wait_for("after the list closed the focus was not told on the selector again",
         lambda: focused_on("Oscillator 1 waveform"))

# The library by keys alone: Shift+F10 on a preset button opens the panel's own menu, whose
# last items are "Next sound" and the zoom; Up, Up, Return loads the library's first sound,
# and the window's new name ("Tarnovelle - ...") is told.
first_sound = [line.split("\t")[1] for line in open(library_tsv, encoding="utf-8")
               if not line.startswith("#") and line.count("\t") >= 2 and not line.startswith("Panel\t")][0]
buttons[0].queryComponent().grabFocus()
wait_for("the INIT button took no focus", lambda: focused_on("Load the INIT preset"))
events.clear()
key("shift+F10")
wait_for("Shift+F10 on a button opened no panel menu", lambda: "Next sound" in menu_items())
time.sleep(0.5)  # a menu takes no keys in its first moments
menu_window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^menu$"],
                             capture_output=True, text=True).stdout.split()[-1]
panel_menu = [w for w in app if w.getRole() == pyatspi.ROLE_MENU][0]
if panel_menu.name != "Sounds":
    fail("the panel's menu is named %r" % panel_menu.name)
for name in ("Up", "Up", "Return"):
    # The menu closes on the key press, so sending its release may fail: that is no fault.
    subprocess.run(["xdotool", "key", "--window", menu_window, name], stderr=subprocess.DEVNULL)
    pump(0.2)
title = "Tarnovelle - " + first_sound
wait_for("the window's name did not become %r" % title,
         lambda: any(e[0].endswith("accessible-name") and e[2] == title for e in events))
if frame.name != title:
    fail("the frame is named %r, not %r" % (frame.name, title))
wait_for("after the sound was chosen the focus was not told on the INIT button again",
         lambda: focused_on("Load the INIT preset"))

# A preset pressed through AT-SPI: every knob it moves tells so.
bass = [line.split("\t") for line in open(library_tsv, encoding="utf-8")
        if line.startswith("Panel\tBASS\t")][0][3].split()
bass_cutoff = float([change.split("=")[1] for change in bass if change.startswith("cutoff=")][0])
events.clear()
cutoff = by_name["Cutoff"]
button = buttons[2]
action = button.queryAction()
if action.getName(0) != "press":
    fail("the BASS button's action is %r" % action.getName(0))
action.doAction(0)
wait_for("the BASS preset moved Cutoff without telling", lambda: any(e[2] == "Cutoff" and e[0].endswith("accessible-value")
                                                                     for e in events))
if not near(cutoff.queryValue().currentValue, bass_cutoff, 0.5):
    fail("after BASS Cutoff is %s, not %s" % (cutoff.queryValue().currentValue, bass_cutoff))
# A value set as a screen reader sets it.
moved = sorted({e[2] for e in events if e[0].endswith("accessible-value")})
events.clear()
cutoff.queryValue().currentValue = 1234.0
wait_for("the value set through AT-SPI sent no event", lambda: any(e[2] == "Cutoff" and e[0].endswith("accessible-value")
                                                                   for e in events))
if attribute(cutoff, "valuetext") != "1234 Hz":
    fail("Cutoff set to 1234 reads %r" % attribute(cutoff, "valuetext"))

# The Playing page, opened from the panel's menu as a screen reader opens a menu item: its
# controls named and valued in words, a value set through AT-SPI.
buttons[0].queryComponent().grabFocus()
wait_for("the INIT button took no focus", lambda: buttons[0].getState().contains(pyatspi.STATE_FOCUSED))
key("shift+F10")
wait_for("Shift+F10 on a button opened no panel menu", lambda: "Playing..." in menu_items())
time.sleep(0.5)  # a menu takes no keys in its first moments
# A submenu (the library's first category), opened as a screen reader opens it: named by its
# category, while its parent's items stay in the tree.
first_category = [line.split("\t")[0] for line in open(library_tsv, encoding="utf-8")
                  if not line.startswith("#") and line.count("\t") >= 2 and not line.startswith("Panel\t")][0]
panel_menu = [w for w in app if w.getRole() == pyatspi.ROLE_MENU][0]
parent_items = [d.name for d in descendants(panel_menu) if d.getRole() == pyatspi.ROLE_MENU_ITEM]
category = [d for d in descendants(panel_menu) if d.name == first_category][0]
category.queryAction().doAction(0)


def menus():
    return [w for w in app if w.getRole() == pyatspi.ROLE_MENU]


wait_for("the %s submenu did not open" % first_category, lambda: len(menus()) == 2)
wait_for("the submenu is not named %r (%r)" % (first_category, [m.name for m in menus()]),
         lambda: sorted(m.name for m in menus()) == sorted(["Sounds", first_category]))
still = [d.name for d in descendants([m for m in menus() if m.name == "Sounds"][0])
         if d.getRole() == pyatspi.ROLE_MENU_ITEM]
if still != parent_items:
    fail("with the submenu open the panel's menu holds %r, not %r" % (still, parent_items))
for window in menus():
    if window.name == "Sounds":
        item = [d for d in descendants(window) if d.name == "Playing..."][0]
        item.queryAction().doAction(0)


def playing_controls():
    return {d.name: d for d in descendants(frame) if d.name in (
        "Velocity to level", "Voices", "Sustain pedal (controller 64)", "Bend up", "Close the Playing page")}


wait_for("the Playing page did not open", lambda: len(playing_controls()) == 5)
page = playing_controls()
roles = {name: node.getRoleName() for name, node in page.items()}
if roles != {"Velocity to level": "slider", "Voices": "combo box", "Sustain pedal (controller 64)": "toggle button",
             "Bend up": "slider", "Close the Playing page": "push button"}:
    fail("the Playing page's controls are %r" % roles)
if attribute(page["Bend up"], "valuetext") != "2 semitones":
    fail("Bend up reads %r" % attribute(page["Bend up"], "valuetext"))
if page["Voices"].queryText().getText(0, -1) != "Poly (eight voices)":
    fail("Voices reads %r" % page["Voices"].queryText().getText(0, -1))
page["Bend up"].queryValue().currentValue = 12.0
wait_for("Bend up set through AT-SPI did not read 12 semitones",
         lambda: attribute(page["Bend up"], "valuetext") == "12 semitones")
page["Close the Playing page"].queryAction().doAction(0)
wait_for("the Playing page did not close", lambda: not playing_controls())

print("events: Tab to %r and on; Up to 0.351; Shift+F10 opened the knob's menu, and the panel's, whose keys "
      "loaded %r; BASS moved %s; Cutoff set to 1234 Hz; the Playing page's controls named and valued, Bend up "
      "set to 12 semitones" % (sliders[0].name, first_sound, moved))
# The value set through AT-SPI reaches the parameter: the caller reads it back from the settings.
