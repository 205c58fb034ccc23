"""A sound like this one: the synth's 24 settings that come closest to a recording.

    tarnovelle-match bass.wav -o bass.state --budget 2000

The target's note (pitch, onset, length) is found unless given. The search runs over the
parameters' ranges (frequencies and times on a log scale, the waveforms rounded to their
items): it refines a few candidates (the factory library's nearest sounds and the best of
some sets drawn at random, over the whole ranges and around each library sound) with
Levenberg-Marquardt steps and goes on from the best of them, CMA-ES to move between basins
and Levenberg-Marquardt to settle in one, in turn; at each floor it tries the best with
every other pair of waveforms. The loss compares what a listener compares: log magnitudes
in mel bands at three resolutions, smoothed over a tenth of a second, plus the loudness
envelope, both on the mono mix and down to 70 dB below the target's loudest.
"""

import argparse
import itertools
import json
import math
import os
import struct
import sys
import zlib

import numpy as np

import tarnovelle

SHORTEST_SECONDS = 0.05
LONGEST_SECONDS = 2.0
FFT_SIZES = (256, 1024, 4096)
BANDS = (32, 64, 128)  # mel bands at each resolution
SMOOTH_SECONDS = 0.1
RANGE_DB = 70.0  # how far below the target's loudest the loss still compares
LOUDNESS_FRAME_SECONDS = 0.01
LOUDNESS_WEIGHT = 0.05  # one dB of loudness error weighs as 0.05 of spectral distance
LIBRARY_CANDIDATES = 2  # the library's nearest sounds the search refines first
RANDOM_DRAWS = 300  # parameter sets drawn over the whole ranges, to find other basins
LIBRARY_DRAWS = 3  # and drawn around each library sound: a sound to match is often one changed
LIBRARY_SPREAD = 0.15  # how far those move each value, as a share of its range
RANDOM_CANDIDATES = 5  # the nearest of all those drawn, refined beside the library's
REFINE_STEPS = 3  # Levenberg-Marquardt steps for each candidate before one is chosen
POPULATION = 10
SIGMA = 0.1  # CMA-ES's first step, as a share of each range; later segments take half
CMA_RENDERS = 320  # renders in each segment of CMA-ES between Levenberg-Marquardt runs
PROBE_STEP = 0.05  # the finite-difference step of the Jacobian, as a share of each range
DAMPINGS = (1e-4, 1e-3, 1e-2, 1e-1, 1.0)  # Levenberg-Marquardt steps tried at once
LARGEST_MOVE = 0.2  # a step moves no parameter by more than this share of its range


class MatchError(Exception):
    """A target or a setting the search refuses, with the reason in words."""


class _Spent(Exception):
    """The search's budget of renders is spent."""


# ---------------------------------------------------------------------------------------
# The target


def read_target(path, seconds=None):
    """The target as a mono float64 array and its rate; refuses what is not usable audio."""
    import soundfile

    if not os.path.isfile(path):
        raise MatchError(f"{path}: no such file")
    try:
        audio, rate = soundfile.read(path, dtype="float64", always_2d=True)
    except RuntimeError as e:  # soundfile's own errors are RuntimeErrors
        raise MatchError(f"{path} is not audio soundfile can read ({e})") from None
    return prepare_target(audio.mean(axis=1), rate, seconds, name=path)


def prepare_target(audio, rate, seconds=None, name="the target"):
    audio = np.asarray(audio, dtype=np.float64)
    if audio.ndim == 2:
        audio = audio.mean(axis=0 if audio.shape[0] <= 2 and audio.shape[1] > 2 else 1)
    if not (1 <= rate <= 768000):
        raise MatchError(f"{name}: a rate of {rate} Hz cannot be rendered")
    if len(audio) < SHORTEST_SECONDS * rate:
        raise MatchError(f"{name} is {len(audio) / rate * 1000:.0f} ms long; a target needs at least "
                         f"{SHORTEST_SECONDS * 1000:.0f} ms")
    if not np.isfinite(audio).all() or np.abs(audio).max() < 1e-4:
        raise MatchError(f"{name} is silent (its peak is below -80 dBFS)")
    notes = []
    longest = seconds or LONGEST_SECONDS
    if len(audio) > longest * rate:
        notes.append(f"{name} is {len(audio) / rate:.2f} s long; the search uses its first {longest:.2f} s")
        audio = audio[: int(round(longest * rate))]
    return audio, int(rate), notes


def find_note(audio, rate):
    """The note's MIDI pitch, onset and end in seconds, from the audio alone."""
    frame = max(1, int(rate * LOUDNESS_FRAME_SECONDS))
    frames = len(audio) // frame
    rms = np.sqrt(np.mean(audio[: frames * frame].reshape(frames, frame) ** 2, axis=1) + 1e-20)
    peak = rms.max()
    onset_frame = int(np.argmax(rms >= 0.1 * peak))
    above = np.nonzero(rms >= 0.25 * peak)[0]
    end_frame = int(above[-1]) + 1 if len(above) else frames
    onset, end = onset_frame * frame / rate, min(len(audio) / rate, end_frame * frame / rate)

    # Pitch: the autocorrelation's strongest peak over 30 Hz to 2 kHz, in the loudest part.
    start = onset_frame * frame + int(0.02 * rate)
    segment = audio[start: start + int(0.2 * rate)]
    if len(segment) < int(0.03 * rate):
        segment = audio[onset_frame * frame:]
    segment = segment - segment.mean()
    size = 1 << int(math.ceil(math.log2(2 * len(segment))))
    spectrum = np.fft.rfft(segment * np.hanning(len(segment)), size)
    correlation = np.fft.irfft(np.abs(spectrum) ** 2, size)[: len(segment)]
    low, high = int(rate / 2000), min(len(correlation) - 1, int(rate / 30))
    # Past the main lobe around lag 0: from the first lag where the correlation turns negative.
    negative = np.nonzero(correlation[:high] < 0)[0]
    low = max(low, int(negative[0]) if len(negative) else high)
    if high <= low + 1 or correlation[0] <= 0:
        pitch = 60
    else:
        lag = low + int(np.argmax(correlation[low:high]))
        # The first peak nearly as strong as the strongest: the period, not a multiple of it.
        for candidate in range(low + 1, high - 1):
            if correlation[candidate] >= 0.9 * correlation[lag] and correlation[candidate] >= correlation[candidate - 1] \
                    and correlation[candidate] >= correlation[candidate + 1]:
                lag = candidate
                break
        pitch = int(round(69 + 12 * math.log2(rate / lag / 440.0)))
    return min(max(pitch, 12), 115), onset, max(end, onset + 0.02)


# ---------------------------------------------------------------------------------------
# The loss


_BANDS = {}
_WINDOWS = {}


def _band_edges(size, rate, bands):
    """The first bin of each of `bands` bands evenly spaced on the mel scale from 20 Hz to
    half the rate, each at least one bin wide, and the bin past the last band."""
    key = (size, rate, bands)
    if key not in _BANDS:
        mel = lambda f: 2595 * np.log10(1 + f / 700)
        hz = lambda m: 700 * (10 ** (m / 2595) - 1)
        edges = hz(np.linspace(mel(20.0), mel(rate / 2), bands + 1)) / rate * size
        _BANDS[key] = np.unique(np.clip(np.round(edges).astype(int), 0, size // 2 + 1))
    return _BANDS[key]


def _window(size):
    if size not in _WINDOWS:
        _WINDOWS[size] = np.hanning(size)
    return _WINDOWS[size]


def _band_powers(audio, rate):
    """The band powers at each resolution, (frames, bands), smoothed over SMOOTH_SECONDS:
    what beats and echoes faster than that do to the level is heard, not their phase."""
    powers = []
    for size, bands in zip(FFT_SIZES, BANDS):
        hop = size // 4
        padded = np.pad(audio, (0, max(0, size - len(audio))))
        frames = np.lib.stride_tricks.sliding_window_view(padded, size)[::hop] * _window(size)
        spectrum = np.fft.rfft(frames, axis=1)
        # Summed by numpy, not by a matrix product: a threaded BLAS may add in another
        # order from one run to the next, and the search must give the same sound each time.
        edges = _band_edges(size, rate, bands)
        power = np.add.reduceat((spectrum.real ** 2 + spectrum.imag ** 2)[:, : edges[-1]], edges[:-1], axis=1)
        span = max(1, int(round(SMOOTH_SECONDS * rate / hop)))
        if span > 1 and len(power) > span:
            total = np.cumsum(np.pad(power, ((1, 0), (0, 0))), axis=0)
            power = (total[span:] - total[:-span]) / span
        powers.append(power)
    return powers


def _loudness(audio, rate):
    frame = max(1, int(rate * LOUDNESS_FRAME_SECONDS))
    frames = max(1, len(audio) // frame)
    chunk = audio[: frames * frame].reshape(frames, frame)
    return 10 * np.log10(np.mean(chunk ** 2, axis=1) + 1e-10)


class Loss:
    """Compares renders with the target: the mean absolute difference of log band
    magnitudes at three resolutions, plus the loudness envelope's mean difference in dB;
    both on what is audible, down to RANGE_DB below the target's loudest."""

    def __init__(self, target, rate):
        self.rate = rate
        powers = _band_powers(target, rate)
        self.floors = [max(p.max(), 1e-20) * 10 ** (-RANGE_DB / 10) for p in powers]
        self.spectra = [0.5 * np.log(np.maximum(p, f)) for p, f in zip(powers, self.floors)]
        loudness = _loudness(target, rate)
        self.loudness_floor = loudness.max() - RANGE_DB
        self.loudness = np.maximum(loudness, self.loudness_floor)

    def _differences(self, audio):
        spectral = [0.5 * np.log(np.maximum(p, f)) - t
                    for p, f, t in zip(_band_powers(audio, self.rate), self.floors, self.spectra)]
        loud = np.maximum(_loudness(audio, self.rate), self.loudness_floor) - self.loudness
        return spectral, loud

    @staticmethod
    def _value(spectral, loud):
        return float(np.mean([np.mean(np.abs(d)) for d in spectral]) + LOUDNESS_WEIGHT * np.mean(np.abs(loud)))

    def __call__(self, audio):
        return self._value(*self._differences(audio))

    def with_residuals(self, audio):
        """The loss, and the differences it averages weighted so that their squares sum to
        a least-squares form of it: what the Levenberg-Marquardt steps reduce. The loudness
        weighs 0.3 of its share there, as its differences in dB run larger than the log
        magnitudes' and squared would lead."""
        spectral, loud = self._differences(audio)
        parts = [d.ravel() * math.sqrt(1.0 / (len(FFT_SIZES) * d.size)) for d in spectral]
        parts.append(loud * (0.3 * LOUDNESS_WEIGHT / math.sqrt(loud.size)))
        return self._value(spectral, loud), np.concatenate(parts)


# ---------------------------------------------------------------------------------------
# The search


class _Space:
    """The 24 parameters as a unit cube for CMA-ES, and back, on the synth's own grid, each
    on the scale it is heard on (the table's): frequencies and times logarithmic, the detune
    cubic, fine near unison and coarse out to an octave."""

    def __init__(self):
        self.parameters = tarnovelle.param_spec()
        self.low = np.array([p["min"] for p in self.parameters])
        self.high = np.array([p["max"] for p in self.parameters])
        self.choice = np.array([p["kind"] == "choice" for p in self.parameters])
        self.step = np.array([p["step"] for p in self.parameters])
        self.log = np.array([p["scale"] == "logarithmic" for p in self.parameters])
        self.cubic = np.array([p["scale"] == "cubic" for p in self.parameters])

    def to_unit(self, values):
        values = np.asarray(values, dtype=np.float64)
        unit = (values - self.low) / (self.high - self.low)
        with np.errstate(divide="ignore", invalid="ignore"):
            logs = np.log(np.maximum(values, self.low) / self.low) / np.log(self.high / self.low)
        unit = np.where(self.log, logs, unit)
        c = 2 * unit - 1
        unit = np.where(self.cubic, (np.cbrt(c) + 1) / 2, unit)
        return np.clip(unit, 0.0, 1.0)

    def to_values(self, unit):
        unit = np.clip(np.asarray(unit, dtype=np.float64), 0.0, 1.0)
        linear = np.where(self.cubic, ((2 * unit - 1) ** 3 + 1) / 2, unit)
        values = self.low + linear * (self.high - self.low)
        with np.errstate(divide="ignore", invalid="ignore"):
            values = np.where(self.log, self.low * (self.high / self.low) ** unit, values)
        values[self.choice] = np.round(values[self.choice])
        values = np.clip(np.round((values - self.low) / self.step) * self.step + self.low, self.low, self.high)
        return values

    def moved(self, values, directions, share):
        """`values` with each moved by `share` of its range, up or down as `directions` (+1 or
        -1) say, kept in range and on the synth's grid: how "close" a match is measured."""
        values = np.asarray(values, dtype=np.float64)
        moved = np.clip(values + np.asarray(directions) * share * (self.high - self.low), self.low, self.high)
        return self.to_values(self.to_unit(moved))


def _solve(a, b):
    """x with a x = b, by Gaussian elimination with partial pivoting: numpy's solver calls
    LAPACK, whose threads may not give the same last bits from one run to the next."""
    a, b = np.array(a, dtype=np.float64), np.array(b, dtype=np.float64)
    n = len(b)
    for k in range(n):
        pivot = k + int(np.argmax(np.abs(a[k:, k])))
        if a[pivot, k] == 0.0:
            return np.full(n, np.nan)
        a[[k, pivot]], b[[k, pivot]] = a[[pivot, k]], b[[pivot, k]]
        factors = a[k + 1:, k] / a[k, k]
        a[k + 1:, k:] -= factors[:, None] * a[k, k:]
        b[k + 1:] -= factors * b[k]
    x = np.zeros(n)
    for k in range(n - 1, -1, -1):
        x[k] = (b[k] - np.sum(a[k, k + 1:] * x[k + 1:])) / a[k, k]
    return x


def _round_robin(n):
    """The pairs of 0 .. n-1 in rounds of disjoint pairs, every pair once (a tournament's
    schedule): each round's rotations touch different rows, so they go at once."""
    m = n + n % 2  # an odd count gets a dummy, whose pairs are left out
    players, rounds = list(range(m)), []
    for _ in range(m - 1):
        pairs = sorted((min(a, b), max(a, b)) for a, b in zip(players[: m // 2], players[::-1][: m // 2])
                       if max(a, b) < n)
        if pairs:
            rounds.append(tuple(np.array(pairs, dtype=np.intp).T))
        players = [players[0], players[-1]] + players[1:-1]
    return rounds


def _eigh(matrix, sweeps=50):
    """The eigenvalues (ascending) and eigenvectors of a symmetric matrix, by cyclic Jacobi
    rotations in elementwise arithmetic: LAPACK's eigh can differ in its last bits with where
    its work buffers sit in memory, and one bit moves CMA-ES elsewhere, so the same seed
    gave another sound in another process. A pair is rotated until its off-diagonal value is
    lost beside both of its diagonal ones."""
    a = np.array(matrix, dtype=np.float64)
    vectors, rounds = np.eye(len(a)), _round_robin(len(a))
    for _ in range(sweeps):
        rotated = False
        for p, q in rounds:
            apq, app, aqq = np.abs(a[p, q]), np.abs(a[p, p]), np.abs(a[q, q])
            rotate = (app + 100 * apq != app) | (aqq + 100 * apq != aqq)
            if not rotate.any():
                continue
            rotated = True
            with np.errstate(divide="ignore", invalid="ignore", over="ignore"):
                theta = (a[q, q] - a[p, p]) / (2 * a[p, q])
                t = np.sign(theta) / (np.abs(theta) + np.sqrt(theta * theta + 1))
            t = np.where(rotate, np.where(theta == 0, 1.0, t), 0.0)
            cos = 1 / np.sqrt(t * t + 1)
            sin = t * cos
            rp, rq = a[p], a[q]
            a[p], a[q] = cos[:, None] * rp - sin[:, None] * rq, sin[:, None] * rp + cos[:, None] * rq
            cp, cq = a[:, p], a[:, q]
            a[:, p], a[:, q] = cp * cos - cq * sin, cp * sin + cq * cos
            vp, vq = vectors[:, p], vectors[:, q]
            vectors[:, p], vectors[:, q] = vp * cos - vq * sin, vp * sin + vq * cos
        if not rotated:
            break
    values = np.diag(a).copy()
    order = np.argsort(values, kind="stable")
    return values[order], vectors[:, order]


def _cma(**settings):
    """cmaes's CMA-ES with its eigendecomposition made the same in every process (see
    _eigh); the rest of its arithmetic is its own."""
    from cmaes import CMA

    class SameEverywhere(CMA):
        def _eigen_decomposition(self):
            if self._B is not None and self._D is not None:
                return self._B, self._D
            self._C = (self._C + self._C.T) / 2
            squares, b = _eigh(self._C)
            d = np.sqrt(np.where(squares < 0, 1e-8, squares))  # cmaes's own floor
            self._C = np.einsum("ik,k,jk->ij", b, d ** 2, b)
            self._B, self._D = b, d
            return b, d

    return SameEverywhere(**settings)


class _Renderer:
    def __init__(self, notes, seconds, rate, threads, client):
        self.notes, self.seconds, self.rate, self.threads, self.client = notes, seconds, rate, threads, client
        self.count = 0

    def __call__(self, values):
        values = np.asarray(values, dtype=np.float64)
        self.count += len(values)
        if self.client is None:
            audio = tarnovelle.render(values, self.notes, self.seconds, rate=self.rate, threads=self.threads)
        else:
            parts = np.array_split(values, min(len(values), max(1, len(self.client.scheduler_info()["workers"]))))
            futures = self.client.map(_render_part, parts, [self.notes] * len(parts), [self.seconds] * len(parts),
                                      [self.rate] * len(parts), pure=False)
            audio = np.concatenate(self.client.gather(futures))
        return audio.mean(axis=1)


def _render_part(values, notes, seconds, rate):
    return tarnovelle.render(values, notes, seconds, rate=rate, threads=1)


class MatchResult:
    def __init__(self, values, loss, history, note, target, rate, rendered, stopped, messages):
        self.values, self.loss, self.history, self.note = values, loss, history, note
        self.target, self.rate, self.rendered, self.stopped, self.messages = target, rate, rendered, stopped, messages

    def params(self):
        return dict(zip(tarnovelle.param_ids(), (float(v) for v in self.values)))

    def state(self):
        return tarnovelle.state_of(self.values)


def match(audio, rate, note=None, budget=2000, seconds=None, seed=0, threads=0, client=None, progress=True,
          stop_after=None):
    """Searches the synth's settings for the sound of `audio` (mono or (channels, samples)
    at `rate`) and returns a MatchResult: the values found, their loss, the loss against
    the renders spent, the note used. `note` is (pitch, onset, end) in seconds, or found.
    Ctrl+C (or `stop_after` renders) ends the search with the best sound so far."""
    target, rate, messages = prepare_target(audio, rate, seconds)
    found = note is None
    if found:
        note = find_note(target, rate)
    pitch, onset, end = note
    if not (0 <= pitch <= 127):
        raise MatchError(f"the note's pitch must be from 0 to 127, got {pitch}")
    seconds = len(target) / rate
    space = _Space()
    population = POPULATION
    if budget < population:
        raise MatchError(f"a budget of {budget} renders is less than one generation of the search ({population})")
    loss = Loss(target, rate)
    render = _Renderer(None, seconds, rate, threads, client)
    sounds = tarnovelle.library_sounds()
    library = np.array([s["values"] for s in sounds], dtype=np.float64)
    names = [s["name"] for s in sounds]

    from tqdm import tqdm

    bar = tqdm(total=budget, unit="render", disable=not progress, dynamic_ncols=True)
    best = {"loss": math.inf, "values": None}
    history = []

    def score(candidates, residuals=False):
        """The losses of `candidates` (parameter values), and their residuals if asked. The
        budget cuts the last batch short and ends the search, so that a run with a budget
        of B renders is the first B renders of any longer run."""
        if stop_after is not None and render.count >= stop_after:
            raise KeyboardInterrupt
        asked = len(candidates)
        candidates = candidates[: max(0, budget - render.count)]
        if not len(candidates):
            raise _Spent
        before = render.count
        rendered = render(np.asarray(candidates, dtype=np.float64))
        if residuals:
            pairs = [loss.with_residuals(a) for a in rendered]
            losses, differences = [p[0] for p in pairs], [p[1] for p in pairs]
        else:
            losses = [loss(a) for a in rendered]
        # Each new best is kept with the renders spent until it, so that the history tells
        # the best of any first B renders, even inside a batch.
        for k, (values, value) in enumerate(zip(candidates, losses)):
            if value < best["loss"]:
                best["loss"], best["values"] = value, np.array(values)
                history.append((before + k + 1, best["loss"]))
        if not history or history[-1][0] != render.count:
            history.append((render.count, best["loss"]))
        bar.update(len(candidates))
        bar.set_postfix(best=f"{best['loss']:.4f}")
        if len(candidates) < asked:
            raise _Spent
        return (losses, differences) if residuals else losses

    # The steps move the free parameters; the waveforms (the choices) are left to the
    # candidates, CMA-ES and other_waveforms.
    free = np.nonzero(~space.choice)[0]
    choices = np.nonzero(space.choice)[0]

    def refine(unit, steps=math.inf):
        """Levenberg-Marquardt from `unit` on the loss's residuals, with a Jacobian of finite
        differences, until `steps` steps or three failures in a row (each with a finer
        probe and more damping)."""
        values = space.to_values(unit)
        (current,), (residual,) = score([values], residuals=True)
        unit, probe, damping, failures = space.to_unit(values), PROBE_STEP, 1.0, 0
        while failures < 3 and steps > 0:
            steps -= 1
            moves = np.where(unit[free] + probe <= 1.0, probe, -probe)
            probes = np.repeat(unit[None], len(free), axis=0)
            probes[np.arange(len(free)), free] += moves
            _, probed = score([space.to_values(u) for u in probes], residuals=True)
            jacobian = np.stack([(r - residual) / m for r, m in zip(probed, moves)], axis=1)
            # Not matrix products: a threaded BLAS may sum in another order from run to run.
            normal = np.einsum("ki,kj->ij", jacobian, jacobian)
            gradient = np.einsum("ki,k->i", jacobian, residual)
            scaling = np.diag(np.diag(normal)) + 1e-9 * np.eye(len(free))
            tried = []
            for factor in DAMPINGS:
                step = -_solve(normal + factor * damping * scaling, gradient)
                if not np.isfinite(step).all():
                    continue
                moved = unit.copy()
                moved[free] = np.clip(unit[free] + np.clip(step, -LARGEST_MOVE, LARGEST_MOVE), 0.0, 1.0)
                tried.append(space.to_values(moved))
            if not tried:
                break
            losses, residuals = score(tried, residuals=True)
            k = int(np.argmin(losses))
            if losses[k] < current:
                current, residual, unit = losses[k], residuals[k], space.to_unit(tried[k])
                damping *= DAMPINGS[k] / DAMPINGS[len(DAMPINGS) // 2]
                failures = 0
            else:
                probe, damping, failures = max(probe / 2, 0.001), damping * 10, failures + 1

    def other_waveforms():
        """The best with its waveforms set every other way and the rest kept; a better one
        is the best that CMA-ES goes on from. The steps cannot move a choice and CMA-ES
        seldom does, while a floor found with one pair of waveforms is often lower with
        another."""
        kept = tuple(int(best["values"][i]) for i in choices)
        others = []
        for option in itertools.product(*[range(int(space.low[i]), int(space.high[i]) + 1) for i in choices]):
            if option != kept:
                moved = np.array(best["values"])
                moved[choices] = option
                others.append(moved)
        score(others)

    stopped = False
    try:
        # A found pitch is the waveform's period, which a sub oscillator puts an octave below
        # the note played: the note and the octave above are both tried on the library.
        pitches = [pitch] + ([pitch + 12] if found and pitch + 12 <= 127 else [])
        if len(pitches) > 1 and budget < 2 * len(library) + population:
            pitches = pitches[:1]
        library = library[: max(0, min(len(library), budget - population))]
        candidates, best_pitch = [], (math.inf, pitch)
        for candidate in pitches:
            render.notes = [(int(candidate), 100, float(onset), float(min(end, seconds)))]
            if len(library):
                library_losses = score(library)
                if min(library_losses) < best_pitch[0]:
                    best_pitch = (min(library_losses), candidate)
                    order = np.argsort(library_losses)
                    candidates = [space.to_unit(library[i]) for i in order[:LIBRARY_CANDIDATES]]
                    chosen = (library_losses[order[0]], np.array(library[order[0]]))
        pitch = best_pitch[1]
        if candidates:  # the best so far is the best sound at the note chosen
            best["loss"], best["values"] = chosen
        render.notes = [(int(pitch), 100, float(onset), float(min(end, seconds)))]
        if found:
            messages.append(f"found the note: MIDI {pitch}, from {onset:.3f} s to {end:.3f} s")
        if not candidates:
            candidates = [np.full(len(space.parameters), 0.5)]

        # Other basins: the nearest of some sets drawn over the whole ranges, and of some
        # drawn around each library sound (its waveforms kept, each value moved by up to
        # LIBRARY_SPREAD of its range).
        drawn = np.concatenate([tarnovelle.sample_params(RANDOM_DRAWS, seed + 12345)]
                               + [tarnovelle.sample_params(LIBRARY_DRAWS, seed + 777, start=LIBRARY_DRAWS * i,
                                                           around=name, spread=LIBRARY_SPREAD)
                                  for i, name in enumerate(names)])
        order = np.argsort(score(drawn))
        candidates += [space.to_unit(drawn[i]) for i in order[:RANDOM_CANDIDATES]]

        # A few steps down from each candidate tell its basin better than its loss alone.
        for candidate in candidates:
            refine(candidate, REFINE_STEPS)
        other_waveforms()

        # Then in turn: CMA-ES around the best, which can cross to another basin (and change
        # the waveforms), and Levenberg-Marquardt down to the floor of the one it is in.
        sigma, segment = SIGMA, 0
        while True:  # until the budget is spent
            optimizer = _cma(mean=space.to_unit(best["values"]), sigma=sigma,
                             bounds=np.array([[0.0, 1.0]] * len(space.parameters)), seed=seed * 1000 + segment,
                             population_size=population)
            until = render.count + CMA_RENDERS
            while render.count < until and not optimizer.should_stop():
                asked = [optimizer.ask() for _ in range(population)]
                losses = score([space.to_values(x) for x in asked])
                optimizer.tell(list(zip(asked, losses)))
            refine(space.to_unit(best["values"]))
            other_waveforms()
            sigma, segment = SIGMA / 2, segment + 1
    except _Spent:
        pass
    except KeyboardInterrupt:
        stopped = True
    finally:
        bar.close()
    if best["values"] is None:
        raise MatchError("the search was stopped before its first render")
    rendered = render(best["values"][None, :])[0]
    render.count -= 1
    # The values as the synth holds them (single precision, on each parameter's step).
    values = tarnovelle.values_of_state(tarnovelle.state_of(best["values"]))
    return MatchResult(values, best["loss"], history, (pitch, onset, end), target, rate, rendered, stopped,
                       messages)


# ---------------------------------------------------------------------------------------
# The report


def _spectrogram(audio, size=1024, height=256):
    hop = size // 4
    padded = np.pad(audio, (0, max(0, size - len(audio))))
    count = 1 + (len(padded) - size) // hop
    index = np.arange(size)[None, :] + hop * np.arange(count)[:, None]
    magnitude = np.abs(np.fft.rfft(padded[index] * np.hanning(size), axis=1))[:, : size // 2]
    decibels = 20 * np.log10(magnitude + 1e-9)
    # Log-spaced rows from 30 Hz up; the loudest 90 dB shown.
    rows = np.geomspace(1, size // 2 - 1, height).astype(int)
    picture = decibels[:, rows].T[::-1]
    return np.clip((picture - (decibels.max() - 90)) / 90, 0, 1)


def _png(path, rgb):
    height, width, _ = rgb.shape
    raw = b"".join(b"\x00" + rgb[y].astype(np.uint8).tobytes() for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                   + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write_picture(path, target, rendered):
    """The target's spectrogram (left) beside the match's (right), as a PNG."""
    left, right = _spectrogram(target), _spectrogram(rendered)
    width = max(left.shape[1], right.shape[1])
    pad = lambda s: np.pad(s, ((0, 0), (0, width - s.shape[1])))
    level = np.concatenate([pad(left), np.ones((left.shape[0], 4)), pad(right)], axis=1)
    rgb = np.stack([255 * level ** 0.7, 255 * level ** 1.5, 255 * (0.3 + 0.7 * level) * (1 - level) ** 0.3], axis=2)
    rgb[:, width:width + 4] = 255
    _png(path, np.clip(rgb, 0, 255))


def user_preset_folder():
    base = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, "Tarnovelle", "Presets")


def given_note(target, rate, pitch=None, onset=None, length=None):
    """The note to match as (pitch, onset, end): what is given of it, the rest found from
    the target; None when nothing is given (match() then finds all three)."""
    if pitch is None and onset is None and length is None:
        return None
    if pitch is not None and not 0 <= pitch <= 127:
        raise MatchError(f"--note must be from 0 to 127, got {pitch}")
    seconds = len(target) / rate
    if onset is not None and not (np.isfinite(onset) and 0 <= onset < seconds):
        raise MatchError(f"--onset must be from 0 to under the target's {seconds:g} s, got {onset:g}")
    if length is not None and not (np.isfinite(length) and length > 0):
        raise MatchError(f"--length must be more than 0 seconds, got {length:g}")
    found_pitch, found_onset, found_end = find_note(target, rate)
    pitch = found_pitch if pitch is None else pitch
    if onset is None:
        onset = found_onset
        end = found_end if length is None else onset + length
    else:
        end = onset + (found_end - found_onset if length is None else length)
    return pitch, onset, end


def _write_atomically(path, data):
    temporary = f"{path}.tmp-{os.getpid()}"
    with open(temporary, "wb") as file:
        file.write(data)
    os.replace(temporary, path)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="tarnovelle-match",
                                     description="Finds the Tarnovelle settings that sound most like a recording.")
    parser.add_argument("target", help="the recording (any rate or channels soundfile reads)")
    parser.add_argument("-o", "--output", help="the state file to write (default: NAME.state in your preset folder, "
                                               "where the app's My sounds lists it)")
    parser.add_argument("--name", help="the sound's name in My sounds (default: the target's file name)")
    parser.add_argument("--note", type=int, help="the note's MIDI number (default: found from the recording)")
    parser.add_argument("--onset", type=float, metavar="SECONDS",
                        help="where the note starts in the recording (default: found from the recording)")
    parser.add_argument("--length", type=float, metavar="SECONDS",
                        help="how long the key is held (default: found from the recording)")
    parser.add_argument("--budget", type=int, default=2000, help="renders to spend (default 2000)")
    parser.add_argument("--seconds", type=float, help=f"how much of the target to match (default up to "
                                                      f"{LONGEST_SECONDS:g} s)")
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--threads", type=int, default=0, help="render threads (0: one per core)")
    parser.add_argument("--dask", metavar="ADDRESS", help="render each generation on a Dask cluster")
    parser.add_argument("--report", help="folder for the report (default: beside the state file)")
    args = parser.parse_args(argv)

    client = None
    try:
        target, rate, messages = read_target(args.target, args.seconds)
        for message in messages:
            print(f"tarnovelle-match: {message}", file=sys.stderr)
        note = given_note(target, rate, args.note, args.onset, args.length)
        name = args.name or os.path.splitext(os.path.basename(args.target))[0]
        output = args.output or os.path.join(user_preset_folder(), name + ".state")
        if args.dask:
            from distributed import Client

            client = Client(args.dask)
        result = match(target, rate, note=note, budget=args.budget, seed=args.seed, threads=args.threads,
                       client=client, progress=True)
    except (MatchError, ValueError) as e:
        print(f"tarnovelle-match: {e}", file=sys.stderr)
        return 1
    finally:
        if client is not None:
            client.close()
    for message in result.messages:  # the note found (the target was cut already)
        print(f"tarnovelle-match: {message}", file=sys.stderr)

    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    _write_atomically(output, result.state())
    report = args.report or os.path.splitext(output)[0] + "-match"
    os.makedirs(report, exist_ok=True)
    write_picture(os.path.join(report, "spectrograms.png"), result.target, result.rendered)
    with open(os.path.join(report, "report.json"), "w") as file:
        json.dump({"target": os.path.abspath(args.target), "note": list(result.note), "loss": result.loss,
                   "renders": result.history[-1][0] if result.history else 0, "stopped": result.stopped,
                   "loss_by_renders": result.history, "params": result.params()}, file, indent=1)
    print(f"tarnovelle-match: {'stopped; ' if result.stopped else ''}best loss {result.loss:.4f}: wrote {output} "
          f"and the report in {report}", file=sys.stderr)
    return 130 if result.stopped else 0


if __name__ == "__main__":
    sys.exit(main())
