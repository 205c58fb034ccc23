"""Reading the 32-bit float stereo WAV files that the renderer and the hosts write, for the
Python test drivers."""
import struct
from pathlib import Path


def read_float_wav(path, rate=None):
    """The left and right channels of a stereo 32-bit float WAV file, as lists; raises
    ValueError for anything else, or for another sample rate than `rate` when given."""
    data = Path(path).read_bytes()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path} is not a WAV file")
    i, channels, fmt, bits, samples = 12, 0, 0, 0, None
    while i + 8 <= len(data):
        cid, size = data[i:i + 4], struct.unpack("<I", data[i + 4:i + 8])[0]
        body = data[i + 8:i + 8 + size]
        if cid == b"fmt ":
            fmt, channels, file_rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if rate is not None and file_rate != rate:
                raise ValueError(f"{path}: {file_rate} Hz, expected {rate}")
        elif cid == b"data":
            samples = struct.unpack(f"<{size // 4}f", body[:size // 4 * 4])
        i += 8 + size + (size & 1)
    if fmt not in (3, 0xFFFE) or bits != 32 or channels != 2 or samples is None:
        raise ValueError(f"{path}: not a stereo 32-bit float WAV")
    return list(samples[0::2]), list(samples[1::2])


def first_sound(channel, threshold=1e-4):
    """Index of the first sample louder than the threshold, or None."""
    return next((i for i, x in enumerate(channel) if abs(x) > threshold), None)
