"""The state cases of tests/data/state-cases.tsv, for the drivers that run them (the web
page's reader): each a name, the input's bytes, and the 24 values expected after loading it
over the known state (the first case, loaded over the defaults), or None when refused."""
import struct
from pathlib import Path


def float32(x):
    return struct.unpack("<f", struct.pack("<f", float(x)))[0]


def unescape(text):
    out, i = bytearray(), 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            kind = text[i + 1]
            if kind == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"t": b"\t", "n": b"\n", "\\": b"\\"}[kind]
            i += 2
            continue
        out += text[i].encode()
        i += 1
    return bytes(out)


def input_bytes(cell, seed_folder):
    kind, _, rest = cell.partition(":")
    if kind == "xml":
        text = unescape(rest)
        return b"VC2!" + struct.pack("<I", len(text)) + text + b"\0"
    if kind == "raw":
        return unescape(rest)
    if kind == "seed":
        return (Path(seed_folder) / rest).read_bytes()
    raise ValueError(f"input must start with xml:, raw: or seed:, not {cell}")


def read_state_cases(path, seed_folder, ids, defaults):
    """[(name, bytes, expected values in the order of ids or None)], the known state first."""
    rows = [line.split("\t") for line in Path(path).read_text().splitlines() if line and not line.startswith("#")]
    cases, known = [], None
    for name, cell, expected in rows:
        base = [float32(v) for v in (defaults if known is None else known)]
        if expected == "refused":
            values = None
        else:
            values = list(base)
            for pair in ([] if expected == "unchanged" else expected.split()):
                pid, _, value = pair.partition("=")
                values[ids.index(pid)] = float32(value)
        if known is None:
            known = values
        cases.append((name, input_bytes(cell, seed_folder), values))
    return cases
