"""Standard MIDI File pieces: variable-length quantities, tempo events, track chunks and
the header, as the demo phrase's maker and the tests that rewrite MIDI files use them."""
import struct


def vlq(value):
    """A variable-length quantity: seven bits a byte, most significant first."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def read_vlq(data, i):
    """The variable-length quantity at data[i], and the index after it."""
    value = 0
    while True:
        b = data[i]
        i += 1
        value = (value << 7) | (b & 0x7F)
        if not b & 0x80:
            return value, i


def tempo(bpm):
    micros = round(60_000_000 / bpm)
    return b"\xff\x51\x03" + micros.to_bytes(3, "big")


def track(events):
    """A track chunk of (absolute tick, bytes) pairs, in tick order (events at the same
    tick keep their order), closed by an end-of-track event."""
    data = b""
    now = 0
    for tick, payload in sorted(events, key=lambda e: e[0]):
        data += vlq(tick - now) + payload
        now = tick
    data += vlq(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def midi_file(file_format, division, tracks):
    """A whole file: the header, then the given track chunks."""
    return b"MThd" + struct.pack(">IHHH", 6, file_format, len(tracks), division) + b"".join(tracks)
