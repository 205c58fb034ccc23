"""Tarnovelle, an eight-voice virtual-analog synthesizer, for Python.

Render (parameter set, audio) pairs to the bit: the same parameters, notes, rate and
length give the same float32 samples on any machine of the same architecture, whatever the
batch, the block size, the number of threads or of workers.

    import tarnovelle
    params = tarnovelle.sample_params(8, seed=1)              # (8, 24) float32
    audio = tarnovelle.render(params, notes=[(60, 100, 0.0, 0.8)], seconds=1.0)
    audio.shape                                               # (8, 2, 48000)
"""

import hashlib
import json
import os

import numpy as np

from . import _tarnovelle

__version__ = _tarnovelle.version
__all__ = ["param_spec", "param_ids", "parameters_hash", "sample_params", "render", "library_sounds",
           "state_of", "values_of_state", "maths_path", "__version__"]


def param_spec():
    """The 24 parameters in host order: id, name, kind ("float" or "choice"), min, max,
    step, default (as the synth holds it), unit, the scale it is heard on ("linear",
    "logarithmic" or "cubic") and, for a selector, its choices."""
    return _tarnovelle.param_spec()


def param_ids():
    """The 24 parameter ids in host order, the columns of a parameter array."""
    return [p["id"] for p in param_spec()]


def parameters_hash():
    """A SHA-256 of the parameter table: a dataset made under another one has other
    columns or ranges."""
    text = json.dumps(param_spec(), sort_keys=True, separators=(",", ":"))
    return hashlib.sha256(text.encode()).hexdigest()


def maths_path():
    """How the voices' maths runs in this process: "vector (AVX2 and FMA): ..." where the
    machine's C maths library is a build the synth's tests proved its vector replicas
    against, else "library calls: " and why. Either way every sample is the same; the
    vector path is the faster. TARNOVELLE_MATHS=library, set before the first render,
    forces the library's calls."""
    return _tarnovelle.maths_path()


def library_sounds():
    """The factory library's sounds: name, category and their 24 values."""
    return _tarnovelle.library_sounds()


def _ranges(ranges=None, around=None, spread=0.1):
    table = param_spec()
    by_id = {p["id"]: p for p in table}
    result = [(p["min"], p["max"]) for p in table]
    if around is not None:
        sound = next((s for s in library_sounds() if s["name"] == around), None)
        if sound is None:
            raise ValueError(f"unknown sound {around!r}")
        if not (0.0 <= spread <= 1.0):
            raise ValueError(f"spread must be from 0 to 1, got {spread}")
        for i, p in enumerate(table):
            v = sound["values"][i]
            if p["kind"] == "choice":
                result[i] = (v, v)
            else:
                half = spread * (p["max"] - p["min"])
                result[i] = (max(p["min"], v - half), min(p["max"], v + half))
    for key, value in (ranges or {}).items():
        if key not in by_id:
            raise ValueError(f"unknown parameter {key!r}")
        i = table.index(by_id[key])
        if isinstance(value, (tuple, list)):
            if len(value) != 2:
                raise ValueError(f"{key}: a range is (low, high), got {value!r}")
            result[i] = (float(value[0]), float(value[1]))
        else:
            result[i] = (float(value), float(value))
    return result


def sample_params(count, seed, start=0, ranges=None, around=None, spread=0.1):
    """`count` parameter sets, items `start` to `start + count - 1` of the seed, as an
    (count, 24) float32 array of values the synth holds (on each parameter's step).

    Each value is uniform over its parameter's range, or over `ranges[id] = (low, high)`
    (a single number fixes it), or within `spread` of each range around the library sound
    named by `around` (its waveforms kept). Item i depends only on (seed, i): the same in
    any batch, in any order, on any worker."""
    if int(count) != count or int(start) != start or int(seed) != seed or seed < 0:
        raise ValueError("count, seed and start must be whole numbers, seed not negative")
    return _tarnovelle.sample_params(int(count), int(seed) % 2**64, int(start), _ranges(ranges, around, spread))


def _playing_text(value):
    if isinstance(value, bool):
        return "on" if value else "off"
    if isinstance(value, (int, float, np.integer, np.floating)):
        return repr(float(value))
    return str(value)


def render(params, notes, seconds, rate=48000, block=512, channels=2, threads=0, playing=None, scale=None,
           mapping=None):
    """Renders each parameter set on a fresh synth, to a float32 array of shape
    (n, channels, round(seconds * rate)).

    params: an (n, 24) array of values in the parameters' own units (columns as
        param_ids()), a list of library sound names, or a list of saved states (bytes).
    notes: a list of (pitch, velocity, start, end) with times in seconds, or the path of a
        Standard MIDI File, read and timed as tarnovelle-render reads it.
    block: the block size the synth renders in (the samples are the same for any).
    threads: how many threads share the batch (0: one per core). The GIL is released.
    playing: playing settings by the names a saved state gives them, over a state's own:
        {"velocityToLevel": 1, "sustainPedal": True, "voiceMode": "mono", "glideSeconds": 0.2,
        "glideMode": "overlapping", "bendUp": 12, "bendDown": 12, "velocityToFilter": 0.5}.
        By default each is the synth as designed (velocity and the pedal ignored, eight voices).
    scale, mapping: a Scala scale's and keyboard mapping's text (.scl and .kbm, the mapping
        optional), over a state's own tuning; a bad file raises a ValueError naming its line.
        None: twelve equal steps from A4 = 440 Hz, as designed.

    Values outside a parameter's range, NaN, unknown sounds and wrong shapes are refused
    with a ValueError that names them; nothing is rendered on a guess."""
    if isinstance(notes, os.PathLike):
        notes = os.fspath(notes)
    if isinstance(params, np.ndarray) or not isinstance(params, (list, tuple)):
        params = np.asarray(params, dtype=np.float64)
        if params.ndim == 1:
            raise ValueError("params must be an (n, 24) array: one row a parameter set")
    playing = {str(name): _playing_text(value) for name, value in (playing or {}).items()}
    return _tarnovelle.render(params, notes, float(seconds), float(rate), int(block), int(channels), int(threads),
                              playing, scale or "", mapping or "")


def state_of(values):
    """The saved state (bytes) of 24 values, as the app's "Save current state..." writes it:
    the app, the plug-ins, tarnovelle-render and the web page load it."""
    return _tarnovelle.state_of([float(v) for v in values])


def values_of_state(state):
    """The 24 values a saved state holds (a ValueError for bytes that are not a state)."""
    return np.asarray(_tarnovelle.values_of_state(bytes(state)), dtype=np.float32)
