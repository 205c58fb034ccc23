#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora: state blocks (valid, and one for each kind of
fault) and short block streams with MIDI phrases. Run from anywhere; writes next to itself."""
import struct
from pathlib import Path

here = Path(__file__).parent
state_dir = here / "corpus" / "state"
block_dir = here / "corpus" / "block"
state_dir.mkdir(parents=True, exist_ok=True)
block_dir.mkdir(parents=True, exist_ok=True)

MAGIC = struct.pack("<I", 0x21324356)


def wrap(xml: str, declared=None, terminator=True):
    text = xml.encode("utf-8")
    length = len(text) if declared is None else declared
    return MAGIC + struct.pack("<i", length) + text + (b"\0" if terminator else b"")


valid = (here.parent / "data" / "state-1.0.0-lead.bin").read_bytes()
HEADER = '<?xml version="1.0" encoding="UTF-8"?> '
states = {
    "valid-lead": valid,
    "valid-only-cutoff": wrap(HEADER + '<PARAMETERS><PARAM id="cutoff" value="1000"/></PARAMETERS>'),
    "valid-lower-case-root": wrap('<parameters><PARAM id="res" value="0.5"/></parameters>'),
    "valid-no-terminator": wrap('<PARAMETERS><PARAM id="mix" value="0.2"/></PARAMETERS>', terminator=False),
    "valid-long-declared-length": wrap('<PARAMETERS><PARAM id="mix" value="0.2"/></PARAMETERS>', declared=100000),
    "valid-out-of-range": wrap('<PARAMETERS><PARAM id="cutoff" value="30000"/><PARAM id="wave1" value="2.6"/>'
                               '<PARAM id="attack" value="-4"/></PARAMETERS>'),
    "valid-not-numbers": wrap('<PARAMETERS><PARAM id="sustain" value="loud"/><PARAM id="master" value="nan"/>'
                              '<PARAM id="drive" value="inf"/><PARAM id="noise" value="-inf"/></PARAMETERS>'),
    "valid-no-value": wrap('<PARAMETERS><PARAM id="cutoff"/></PARAMETERS>'),
    "valid-unknown-id": wrap('<PARAMETERS><PARAM id="flux" value="3"/><OTHER a="b"/></PARAMETERS>'),
    "valid-duplicate-ids": wrap('<PARAMETERS><PARAM id="cutoff" value="100"/><PARAM id="cutoff" value="200"/></PARAMETERS>'),
    "fault-empty": b"",
    "fault-header-only": valid[:8],
    "fault-wrong-magic": b"VC2?" + valid[4:],
    "fault-zero-length": valid[:4] + struct.pack("<i", 0) + valid[8:],
    "fault-negative-length": valid[:4] + struct.pack("<i", -20) + valid[8:],
    "fault-truncated-xml": valid[:60],
    "fault-malformed-xml": wrap('<PARAMETERS><PARAM id="cutoff" value="1000"></PARAMETERS>'),
    "fault-wrong-root": wrap('<PRESET><PARAM id="cutoff" value="1000"/></PRESET>'),
    "fault-not-xml": wrap("cutoff=1000"),
    "fault-invalid-utf8": wrap("") [:8] + b"\xff\xfe<PARAMETERS/>\0",
}
# An overlong UTF-8 form in an element name: once taken, then saved as a byte that no
# load accepted, so a state saved after it lost every value.
overlong = (HEADER + '<PARAMETERS><PAR').encode() + b"\xc1\xb2" + b' id="sub" value="0.5"/><PARAM id="wave2" value="4.0"/></PARAMETERS>'
states["regression-overlong-utf8-saved-unloadable"] = MAGIC + struct.pack("<i", len(overlong)) + overlong + b"\0"
# A binary attribute claims the size of the data it holds; a negative size ended the
# program, a huge one took gigabytes.
states["regression-binary-attribute-size"] = wrap(
    '<PARAMETERS><PARAM id="cutoff" value="1000"/><PARAM id="res" base64:value="-1.AAAA"/></PARAMETERS>')
# Nesting: the parser goes one call deeper for each level, and enough levels ran out of
# stack. Past 1024 tags a state is refused; past 256 elements once loaded (the children
# for the parameters it does not name included) too, so that a loaded state saved again
# stays within 1024 tags. Within both, deep nesting loads.
states["regression-deep-nesting"] = wrap('<PARAMETERS>' + '<a>' * 600 + '</a>' * 600 + '</PARAMETERS>')
states["fault-too-many-elements"] = wrap('<PARAMETERS><PARAM id="cutoff" value="1000"/>' + '<X/>' * 232 + '</PARAMETERS>')
states["valid-nesting-within-the-limits"] = wrap(
    '<PARAMETERS><PARAM id="cutoff" value="1000"/>' + '<a>' * 200 + '</a>' * 200 + '<X/>' * 30 + '</PARAMETERS>')
# A hexadecimal character reference that the text's end cuts: the parser read past the
# end of its text (heap overflow under AddressSanitizer); and the same inside an entity
# whose name is read again as elements.
states["regression-hex-reference-past-the-end"] = wrap('<PARAMETERS><PARAM id="cutoff" value="1000"/>&#x4')
states["regression-entity-read-as-elements"] = wrap('<PARAMETERS>&<a>&#x41;</PARAMETERS>')
for name, data in states.items():
    (state_dir / name).write_bytes(data)


def block_stream(rate, channels, params, blocks):
    out = struct.pack("<I", rate - 1) + bytes([channels - 1]) + bytes(params) + bytes([len(blocks) - 1])
    for samples, events in blocks:
        out += struct.pack("<H", samples) + bytes([len(events)])
        for position, data in events:
            out += struct.pack("<h", position) + bytes([len(data) - 1]) + bytes(data)
        out += bytes([1])  # no parameter move
    return out


defaults = [128] * 24
phrase = [(0, [0x90, 60, 100]), (40, [0x90, 64, 90]), (80, [0x80, 60, 0]), (120, [0xE0, 0, 0x60]),
          (160, [0xB0, 1, 127]), (200, [0xB0, 123, 0])]
streams = {
    "phrase-48k": block_stream(48000, 2, defaults, [(256, phrase), (256, []), (512, [(10, [0x90, 67, 1])])]),
    "phrase-1hz-mono": block_stream(1, 1, defaults, [(64, phrase)]),
    "phrase-384k-three-channels": block_stream(384000, 3, [255] * 24, [(1024, phrase), (1024, [])]),
    "extremes-min": block_stream(22050, 2, [0] * 24, [(300, [(0, [0x90, 0, 127]), (1, [0x90, 127, 127])]), (300, [])]),
    "extremes-max": block_stream(192000, 2, [255] * 24, [(300, [(0, [0x90, 0, 127]), (1, [0x90, 127, 127])]), (300, [])]),
    "edge-positions": block_stream(44100, 2, defaults, [(32, [(-5, [0x90, 60, 100]), (32, [0x90, 62, 100]),
                                                             (31, [0x80, 60, 0]), (10, [0x90, 70, 0])]), (0, [(0, [0x90, 72, 100])])]),
    "sysex-and-system": block_stream(44100, 2, defaults, [(128, [(0, [0xF0] + [1] * 20 + [0xF7]), (5, [0xF8]),
                                                               (6, [0xFF]), (7, [0x40, 0x41]), (8, [0x90])])]),
    "nine-notes": block_stream(96000, 2, defaults, [(512, [(i * 8, [0x90 | (i % 16), 40 + i, 100]) for i in range(9)])]),
}
for name, data in streams.items():
    (block_dir / name).write_bytes(data)
