"""What a Linux screen reader finds of the plug-in's panels open in a host, through AT-SPI.

usage: screen_reader_panels.py COUNT
       screen_reader_panels.py focus PAUSE NAME...   (gives the named controls of the first
                                                      panel the focus in turn, PAUSE s apart)

Waits until the accessibility bus shows COUNT of Tarnovelle's panels (none: the plug-in's
bridge has left the bus), then checks each: its knobs, selectors, buttons and keyboard with
their names and values in words; the focus given to a knob through AT-SPI reaches it; and a
value set on one panel moves that instance alone.
"""

import sys
import time

import os

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi import attribute, descendants, fail  # noqa: E402


def bridges():
    return [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == "Tarnovelle"]


if sys.argv[1] == "focus":
    pause = float(sys.argv[2])
    for _ in range(75):
        found = bridges()
        if found:
            break
        time.sleep(0.2)
    else:
        fail("no application named Tarnovelle on the accessibility bus")
    for name in sys.argv[3:]:
        control = next((d for d in descendants(found[0]) if d.name == name), None)
        if control is None:
            fail("no control named %r" % name)
        control.queryComponent().grabFocus()
        time.sleep(pause)
    sys.exit(0)

expected = int(sys.argv[1])


def panels():
    found = []
    for app in bridges():
        for node in descendants(app):
            if node.name == "Tarnovelle" and sum(1 for c in node if c.getRole() == pyatspi.ROLE_SLIDER) == 22:
                found.append(node)
    return found


for _ in range(75):
    try:
        found = panels()
        if len(found) == expected and (expected > 0 or not bridges()):
            break
    except Exception:  # a panel closing as it is walked
        pass
    time.sleep(0.2)
else:
    fail("expected %d panels, found %d (applications named Tarnovelle: %d)" % (expected, len(panels()), len(bridges())))

if expected == 0:
    print("no panel left, and the plug-in's bridge has left the accessibility bus")
    sys.exit(0)

for number, panel in enumerate(found, 1):
    controls = list(panel)
    roles = [c.getRole() for c in controls]
    if roles.count(pyatspi.ROLE_SLIDER) != 22 or roles.count(pyatspi.ROLE_COMBO_BOX) != 2 \
            or roles.count(pyatspi.ROLE_PUSH_BUTTON) != 4 or controls[-1].name != "Keyboard":
        fail("panel %d holds %s" % (number, [(c.getRoleName(), c.name) for c in controls]))
    window = panel
    while window.parent is not None and window.getRole() != pyatspi.ROLE_FRAME:
        window = window.parent
    if not window.name:
        fail("panel %d's window has no name" % number)
    cutoff = [c for c in controls if c.name == "Cutoff"][0]
    if attribute(cutoff, "valuetext") != "4500 Hz":
        fail("panel %d's Cutoff speaks %r" % (number, attribute(cutoff, "valuetext")))

# The focus given through AT-SPI, as a screen reader's "go to" does.
cutoff = [c for c in found[0] if c.name == "Cutoff"][0]
cutoff.queryComponent().grabFocus()
for _ in range(50):
    if cutoff.getState().contains(pyatspi.STATE_FOCUSED):
        break
    time.sleep(0.1)
else:
    fail("Cutoff took no focus")

if expected == 2:
    # Each panel is its own instance: a value set on the second leaves the first alone.
    other = [c for c in found[1] if c.name == "Cutoff"][0]
    other.queryValue().currentValue = 2000.0
    time.sleep(0.3)
    if attribute(other, "valuetext") != "2000 Hz" or attribute(cutoff, "valuetext") != "4500 Hz":
        fail("the second panel's Cutoff set to 2000 reads %r, the first's %r"
             % (attribute(other, "valuetext"), attribute(cutoff, "valuetext")))
print("%d panel(s) heard, each with 22 knobs, 2 selectors, 4 buttons and the keyboard; focus followed%s"
      % (expected, "; each instance its own" if expected == 2 else ""))
