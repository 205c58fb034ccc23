"""Reading an application's accessibility tree through AT-SPI (pyatspi), as Linux screen
readers do: the screen reader tests' shared helpers."""

import sys


def fail(message):
    """Ends the driver with the failure."""
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def descendants(node):
    """Every object below the node, depth first."""
    for child in node:
        yield child
        yield from descendants(child)


def attribute(node, name):
    """One of the object's attributes ("valuetext": the value in words), or None."""
    for pair in node.getAttributes():
        key, _, value = pair.partition(":")
        if key == name:
            return value
    return None
