"""The factory library's table (presets/library.tsv), as the test drivers read it: one row
a sound, [category, name, what it is for, changes]."""
from pathlib import Path

TABLE = Path(__file__).resolve().parents[2] / "presets" / "library.tsv"


def library_rows():
    return [line.split("\t") for line in TABLE.read_text().splitlines() if line and not line.startswith("#")]
