"""The factory sounds' table (presets/library.tsv), as the test drivers read it: one row a
sound, [category, name, what it is for, changes]. The rows of the category "Panel" are the
panel's preset buttons, which the library's menu leaves out."""
from pathlib import Path

TABLE = Path(__file__).resolve().parents[2] / "presets" / "library.tsv"
PANEL = "Panel"


def _rows():
    return [line.split("\t") for line in TABLE.read_text().splitlines() if line and not line.startswith("#")]


def library_rows():
    """The library's sounds, as its menu lists them."""
    return [row for row in _rows() if row[0] != PANEL]


def panel_rows():
    """The panel's preset buttons' sounds, in the buttons' order."""
    return [row for row in _rows() if row[0] == PANEL]
