"""What the Python test drivers measure in sound, on Debian's numpy and soundfile: reading
audio files, level, onset, pitch and brightness, and the named rules by which one render of
a sound is compared with another, each rule's reason written once, here.

A sound is a numpy array of float64 samples, one column per channel."""
import numpy as np
import soundfile


def read(path, rate=None):
    """The samples of an audio file (any format soundfile reads) as frames x channels;
    ValueError for another sample rate than `rate`, when given."""
    samples, file_rate = soundfile.read(str(path), dtype="float64", always_2d=True)
    if rate is not None and file_rate != rate:
        raise ValueError(f"{path}: {file_rate} Hz, expected {rate}")
    return samples


def rms_db(sound):
    """Level in dB relative to full scale, over all channels."""
    return 10 * np.log10(np.mean(np.square(sound)) + 1e-30)


def onset(sound, threshold=1e-4):
    """The first frame louder than the threshold in any channel, or None."""
    frames = np.asarray(sound).reshape(len(sound), -1)
    loud = np.flatnonzero(np.max(np.abs(frames), axis=1) > threshold)
    return int(loud[0]) if loud.size else None


def note_onsets(sound, rate):
    """The frames where notes start (and some echoes): where the left channel's mean level
    rises by half or more from one 10 ms window to the next, above -60 dB."""
    window = rate // 100
    frames = len(sound) // window * window
    levels = np.abs(np.asarray(sound)[:frames, 0]).reshape(-1, window).mean(axis=1)
    previous = np.concatenate(([0.0], levels[:-1]))
    return [int(i) * window for i in np.flatnonzero((levels > 1e-3) & (levels > previous * 1.5))]


def pitch(channel, rate, low=50.0, high=2000.0):
    """The fundamental in hertz of a steady stretch between `low` and `high`: the first lag
    whose normalised autocorrelation peaks above 0.8 (not a multiple of the period), refined
    by a parabola through it and its neighbours; None when none does. The C++ tests'
    autocorrelationPitch (tests/support/Pitch.h) measures the same way."""
    x = np.asarray(channel, dtype=np.float64)
    first, last = int(rate / high), int(rate / low)
    scores = np.zeros(last + 2)
    for lag in range(first, last + 2):
        a, b = x[:len(x) - lag], x[lag:]
        scores[lag] = np.dot(a, b) / np.sqrt(np.dot(a, a) * np.dot(b, b) + 1e-30)
    for lag in range(first + 1, last + 1):
        a, b, c = scores[lag - 1], scores[lag], scores[lag + 1]
        if b > 0.8 and b >= a and b >= c:
            return rate / (lag + 0.5 * (a - c) / (a - 2 * b + c))
    return None


def centroid(channel, rate, start, size=4096):
    """Spectral centroid in hertz of a Hann-windowed stretch of `size` samples."""
    frame = np.asarray(channel[start:start + size], dtype=np.float64) * np.hanning(size + 1)[:-1]
    weights = np.abs(np.fft.rfft(frame))[:size // 2]
    total = weights.sum()
    return float(np.dot(np.arange(size // 2) * rate / size, weights) / total) if total > 0 else 0.0


def mean_centroid(channel, rate, start, end, size=4096):
    """The mean centroid of the whole stretches of `size` samples from `start` to `end`."""
    starts = [s for s in range(start, max(start + 1, end - size), size) if s + size <= len(channel)]
    return float(np.mean([centroid(channel, rate, s, size) for s in starts]))


class Rule:
    """A way to compare a sound with a reference of the same sample rate: `judge(sound,
    reference, rate)` gives (passed, what was measured). Every rule wants the sound to start
    on the reference's frame, and at least the reference's length (a host's export may run
    on), or with `same_length` exactly its length and its note onsets. The reason is why
    the rule fits where it is used."""

    def __init__(self, name, reason, judge, same_length=False):
        self.name, self.reason, self._judge, self.same_length = name, reason, judge, same_length

    def judge(self, sound, reference, rate):
        sound, reference = np.asarray(sound), np.asarray(reference)
        n = len(reference)
        if len(sound) < n or (self.same_length and len(sound) != n) or sound.shape[1:] != reference.shape[1:]:
            return False, f"{sound.shape} frames x channels, the reference {reference.shape} [{self.name}]"
        passed, description = self._judge(sound[:n], reference, rate)
        first, expected = onset(sound), onset(reference)
        passed = passed and first == expected
        description = f"sounds from frame {first} (reference {expected}); {description}"
        if self.same_length:
            ours, theirs = note_onsets(sound, rate), note_onsets(reference, rate)
            passed = passed and ours == theirs and bool(theirs)
            description += f"; {len(ours)} note onsets" + (" as the reference's" if ours == theirs else
                                                            f", the reference {len(theirs)}: {ours} / {theirs}")
        return passed, f"{description} [{self.name}]"


def _exact(sound, reference, rate):
    worst = float(np.max(np.abs(sound - reference))) if len(reference) else 0.0
    return worst == 0.0, f"largest difference {worst:.3g} over {len(reference)} frames (none allowed)"


EXACT = Rule(
    "exact",
    "The same engine, built for the same platform, plays the same events with the same "
    "values into the same samples: a host that passes the plug-in's output on untouched "
    "(Ardour's export at unity gain) gives the renderer's samples bit for bit.",
    _exact)


def _maths_drift(largest, share=0.999):
    def judge(sound, reference, rate):
        differences = np.abs(sound - reference)
        beyond = differences > 1e-5
        longest = 0
        for channel in beyond.T:   # stretches in time, channel by channel
            edges = np.flatnonzero(np.diff(np.concatenate(([0], channel.astype(np.int8), [0]))))
            longest = max([longest, *(edges[1::2] - edges[0::2])])
        within = 1.0 - beyond.mean() if differences.size else 1.0
        a, b = sound.ravel(), reference.ravel()
        correlation = float(np.dot(a, b) / np.sqrt(np.dot(a, a) * np.dot(b, b))) if np.any(a) and np.any(b) else 1.0
        worst = float(differences.max()) if differences.size else 0.0
        passed = (within >= share and longest <= 16 and correlation >= 0.99999
                  and (largest is None or worst <= largest))
        return passed, (f"largest difference {worst:.3g}" + (f" (at most {largest:g})" if largest is not None else "")
                        + f"; {100 * within:.3f} % of the samples within 1e-5 (at least {100 * share:g} %); longest "
                        f"stretch beyond 1e-5 {longest} samples (at most 16); correlation {correlation:.8f} "
                        f"(at least 0.99999)")
    return judge


MATHS_DRIFT_REASON = (
    "Another platform's C maths library (MinGW's on Windows, Emscripten's in the browser) "
    "rounds some sines, powers and tanh differently in the last bit. The filters and the "
    "feedback delay carry such a difference on, so samples differ, but only just: nearly "
    "all within 1e-5, never for long beyond it, the whole correlated to 0.99999. Windows' "
    "library stays so close that no sample differs by more than 1e-4; WebAssembly's now "
    "and then lands a phase wrap one sample apart, a larger but isolated difference.")
MATHS_DRIFT_WINDOWS = Rule("within the maths-library drift (Windows)", MATHS_DRIFT_REASON, _maths_drift(1e-4),
                           same_length=True)
MATHS_DRIFT_ARM64 = Rule(
    "within the maths-library drift (arm64)",
    "The same C maths library built for 64-bit ARM rounds a few sines, powers and tanh the "
    "other way in the last bit: about one sample in a hundred differs, by one step of a "
    "float's last place at most (6e-8 in the demo phrase), never for long.",
    _maths_drift(1e-6), same_length=True)
MATHS_DRIFT_WEB = Rule("within the maths-library drift (WebAssembly)", MATHS_DRIFT_REASON, _maths_drift(None),
                       same_length=True)
MATHS_DRIFT_WEB_TUNED = Rule(
    "within the maths-library drift (WebAssembly, a Scala tuning)",
    MATHS_DRIFT_REASON + " With a Scala tuning every key's frequency is a power that the library "
    "works out when the tuning is made, so a few more notes start a last bit apart: at least "
    "99.8 % of the samples within 1e-5, the rest as above.",
    _maths_drift(None, 0.998), same_length=True)


def _chorus_phase(sound, reference, rate):
    left, ref = sound[:, 0], reference[:, 0]
    level = rms_db(left) - rms_db(ref)
    ours, theirs = mean_centroid(left, rate, 0, len(ref)), mean_centroid(ref, rate, 0, len(ref))
    passed = abs(level) <= 0.5 and abs(ours / theirs - 1) <= 0.03
    return passed, (f"level {level:+.3f} dB from the reference (within 0.5 dB); spectral centroid "
                    f"{ours:.0f} Hz, reference {theirs:.0f} Hz (within 3 %)")


CHORUS_PHASE_TOLERANT = Rule(
    "chorus-phase tolerant",
    "The chorus's sweep runs on in every block a host plays, heard or not (Ardour plays its "
    "session before it exports), so with the chorus on the same notes come out with the "
    "sweep elsewhere: the samples differ, the sound does not. Its level and brightness stay "
    "within 0.5 dB and 3 % of spectral centroid.",
    _chorus_phase)


RULES = {"exact": EXACT, "windows": MATHS_DRIFT_WINDOWS, "arm64": MATHS_DRIFT_ARM64, "web": MATHS_DRIFT_WEB}


if __name__ == "__main__":
    # compare RULE SOUND REFERENCE: for the shell drivers (the Wine and qemu checks).
    import sys
    rule = RULES[sys.argv[1]]
    rate = soundfile.info(sys.argv[3]).samplerate
    sound, reference = read(sys.argv[2], rate), read(sys.argv[3])
    passed, description = rule.judge(sound, reference, rate)
    print(("" if passed else "FAIL: ") + f"{sys.argv[2]} against {sys.argv[3]}: {description}")
    sys.exit(0 if passed else 1)
