"""tarnovelle-match against targets the synth made itself, whose settings are known: a
close match within a small budget, the same result on one thread and two and in another
process, a smaller budget the first renders of a larger one, the search's eigendecomposition,
the note found from the audio, every refusal, and Ctrl+C ending with the best sound written.

usage: test_match.py (PYTHONPATH holds the built package)."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from checks import skip  # noqa: E402

try:
    import cmaes  # noqa: F401
    import numpy as np
    import soundfile
    import tqdm  # noqa: F401

    import tarnovelle
    from tarnovelle import match
except ImportError as e:
    skip(f"{e.name} is missing (scripts/setup test installs it, and the build makes the package)")

RATE = 48000


def synth_target(values, pitch, seconds=1.2, start=0.05, end=0.8):
    audio = tarnovelle.render(np.asarray(values)[None], [(pitch, 100, start, end)], seconds, rate=RATE)[0]
    return audio


def moved_loss(values, pitch, target, moves=7, share=0.02):
    """The loss of the target against itself with every parameter moved by 2 % of its range
    (median of a few random directions): what "close" means."""
    space = match._Space()
    loss = match.Loss(target.mean(axis=0), RATE)
    random = np.random.default_rng(1)
    losses = []
    for _ in range(moves):
        moved = space.moved(values, random.choice([-1, 1], len(values)), share)
        losses.append(loss(synth_target(moved, pitch).mean(axis=0)))
    return float(np.median(losses))


def same_match(threads, budget=1200):
    """The match the same-result test runs: 1,200 renders reach past the candidates into the
    other waveforms (renders 1,081 to 1,104) and CMA-ES, which finds a better sound for this
    target at render 1,126, so that the history shows CMA-ES's arithmetic too."""
    target = synth_target(tarnovelle.sample_params(1, 17)[0], 50)
    return match.match(target, RATE, note=(50, 0.05, 0.8), budget=budget, seed=4, threads=threads, progress=False)


# The same match in a child process, printed as JSON.
SAME_MATCH_ELSEWHERE = f"""
import json, sys
sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
import test_match
result = test_match.same_match(threads=2)
print(json.dumps({{"values": result.values.tolist(), "history": [list(h) for h in result.history]}}))
"""


class Match(unittest.TestCase):
    def test_a_synth_made_target_is_matched_closely(self):
        library = tarnovelle.library_sounds()
        values = tarnovelle.sample_params(1, 2, around=library[40]["name"], spread=0.1)[0]
        target = synth_target(values, 72)
        result = match.match(target, RATE, note=(72, 0.05, 0.8), budget=700, seed=3, progress=False)
        close = moved_loss(values, 72, target)
        print(f"  loss {result.loss:.3f} after {result.history[-1][0]} renders; 2 % moved: {close:.3f}")
        self.assertLess(result.loss, close)
        self.assertLessEqual(result.history[-1][0], 700)
        self.assertEqual([h[1] for h in result.history], sorted((h[1] for h in result.history), reverse=True))
        # The state written loads as the values found.
        np.testing.assert_array_equal(tarnovelle.values_of_state(result.state()), result.values)

    def test_the_same_sound_on_one_thread_and_two_in_another_process_and_a_smaller_budget_its_start(self):
        # The run on two threads is another process, whose environment differs in length, so
        # that its memory is laid out otherwise.
        one = same_match(threads=1)
        two = json.loads(subprocess.run(
            [sys.executable, "-c", SAME_MATCH_ELSEWHERE], capture_output=True, text=True, check=True, timeout=300,
            env=dict(os.environ, TARNOVELLE_TEST_PADDING="x" * 77)).stdout)
        self.assertEqual(one.values.tolist(), two["values"])
        self.assertEqual([list(h) for h in one.history], two["history"])
        # A smaller budget is the first renders of the larger run, even where it ends inside
        # a batch (400 falls among the random draws).
        start = same_match(threads=2, budget=400)
        prefix = [h for h in one.history if h[0] <= 400]
        self.assertEqual(start.history[: len(prefix)], prefix)
        self.assertEqual(start.loss, prefix[-1][1])

    def test_the_eigendecomposition_of_the_search(self):
        """CMA-ES's covariances are symmetric and positive definite, up to 1e14 between
        their largest and smallest values; equal values and equal diagonals are where the
        rotations' formula needs care."""
        random = np.random.default_rng(7)
        spread = random.standard_normal((24, 40)) * np.logspace(-7, 0, 24)[:, None]
        cases = [
            ("CMA-ES-like, ill-conditioned", spread @ spread.T / 40),
            ("the identity", np.eye(24)),
            ("diagonal, descending", np.diag(np.arange(24.0, 0.0, -1))),
            ("equal diagonals", np.array([[1.0, 2.0], [2.0, 1.0]])),
            ("one value", np.array([[3.0]])),
            ("odd size", np.cov(random.standard_normal((5, 9)))),
        ]
        for name, matrix in cases:
            with self.subTest(name):
                values, vectors = match._eigh(matrix)
                scale = np.abs(matrix).max()
                np.testing.assert_allclose(values, np.linalg.eigvalsh(matrix), rtol=0, atol=1e-13 * scale)
                self.assertTrue(np.all(np.diff(values) >= 0))
                np.testing.assert_allclose(vectors.T @ vectors, np.eye(len(matrix)), rtol=0, atol=1e-13)
                np.testing.assert_allclose((vectors * values) @ vectors.T, matrix, rtol=0, atol=1e-13 * scale)

    def test_the_note_is_found_from_the_audio(self):
        ids = tarnovelle.param_ids()
        for pitch in (36, 57, 69, 84):
            with self.subTest(pitch=pitch):
                values = np.array(library_default())
                values[ids.index("wave1")] = values[ids.index("wave2")] = 2  # saw, no sub, no detune
                values[ids.index("sub")] = 0
                values[ids.index("detune")] = 0
                target = synth_target(values, pitch, start=0.1, end=0.9).mean(axis=0)
                found, onset, end = match.find_note(target, RATE)
                self.assertEqual(found, pitch)
                self.assertAlmostEqual(onset, 0.1, delta=0.03)
                self.assertGreater(end, 0.8)

    def test_what_is_given_of_the_note_replaces_only_that(self):
        target = synth_target(library_default(), 57, start=0.1, end=0.9).mean(axis=0)
        pitch, onset, end = match.find_note(target, RATE)
        self.assertIsNone(match.given_note(target, RATE))
        cases = [
            ({"pitch": 45}, (45, onset, end)),
            ({"onset": 0.3}, (pitch, 0.3, 0.3 + end - onset)),
            ({"length": 0.5}, (pitch, onset, onset + 0.5)),
            ({"onset": 0.3, "length": 0.4}, (pitch, 0.3, 0.7)),
            ({"pitch": 60, "onset": 0.0, "length": 1.0}, (60, 0.0, 1.0)),
        ]
        for given, expected in cases:
            with self.subTest(given):
                note = match.given_note(target, RATE, **given)
                self.assertEqual(note[0], expected[0])
                np.testing.assert_allclose(note[1:], expected[1:], rtol=0, atol=1e-12)


def library_default():
    return [p["default"] for p in tarnovelle.param_spec()]


class Command(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.env = dict(os.environ, XDG_DATA_HOME=os.path.join(self.folder.name, "data"))

    def tearDown(self):
        self.folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def run_match(self, *arguments):
        return subprocess.run([sys.executable, "-m", "tarnovelle.match", *arguments], capture_output=True, text=True,
                              env=self.env, timeout=300)

    def test_refusals(self):
        silent, short, text = self.path("silent.wav"), self.path("short.wav"), self.path("notes.wav")
        soundfile.write(silent, np.zeros((RATE, 2)), RATE)
        soundfile.write(short, 0.5 * np.sin(np.arange(int(0.04 * RATE)) * 0.05), RATE)
        with open(text, "w") as file:
            file.write("not audio at all\n")
        good = self.path("good.wav")
        soundfile.write(good, synth_target(tarnovelle.sample_params(1, 1)[0], 60).T, RATE)
        cases = [
            ("no file", [self.path("missing.wav")], "no such file"),
            ("not audio", [text], "is not audio"),
            ("silence", [silent], "is silent"),
            ("shorter than 50 ms", [short], "at least 50 ms"),
            ("a budget under one generation", [good, "--budget", "5"], "less than one generation"),
            ("a note out of range", [good, "--note", "130"], "--note must be from 0 to 127"),
            ("an onset past the end", [good, "--onset", "9"], "--onset must be from 0"),
            ("a negative onset", [good, "--onset", "-0.1"], "--onset must be from 0"),
            ("a length of 0", [good, "--length", "0"], "--length must be more than 0"),
        ]
        for name, arguments, words in cases:
            with self.subTest(name):
                done = self.run_match(*arguments, "-o", self.path("out.state"))
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(words, done.stderr)
                self.assertFalse(os.path.exists(self.path("out.state")))

    def test_a_match_goes_into_my_sounds_with_its_report(self):
        target = self.path("Night Bass.wav")
        soundfile.write(target, synth_target(tarnovelle.sample_params(1, 5)[0], 43, seconds=3.0).T, 44100)
        done = self.run_match(target, "--budget", "120")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("uses its first 2.00 s", done.stderr)
        self.assertIn("found the note: MIDI", done.stderr)
        state = os.path.join(self.env["XDG_DATA_HOME"], "Tarnovelle", "Presets", "Night Bass.state")
        with open(state, "rb") as file:
            self.assertEqual(len(tarnovelle.values_of_state(file.read())), 24)
        with open(os.path.join(self.env["XDG_DATA_HOME"], "Tarnovelle", "Presets", "Night Bass-match",
                               "spectrograms.png"), "rb") as file:
            self.assertEqual(file.read(8), b"\x89PNG\r\n\x1a\n")

    def test_ctrl_c_writes_the_best_sound_so_far(self):
        target = self.path("target.wav")
        soundfile.write(target, synth_target(tarnovelle.sample_params(1, 6)[0], 55).T, RATE)
        out = self.path("best.state")
        process = subprocess.Popen([sys.executable, "-m", "tarnovelle.match", target, "-o", out, "--budget",
                                    "100000", "--threads", "1"], stderr=subprocess.PIPE, text=True, env=self.env)
        try:
            seen = ""
            deadline = time.monotonic() + 120
            while "best=" not in seen and time.monotonic() < deadline:
                seen += process.stderr.read(1)
            self.assertIn("best=", seen, "no progress with the best loss was shown")
            process.send_signal(signal.SIGINT)
            rest = process.communicate(timeout=120)[1]
        finally:
            if process.poll() is None:
                process.kill()
        self.assertEqual(process.returncode, 130, rest)
        self.assertIn("stopped; best loss", rest)
        with open(out, "rb") as file:
            self.assertEqual(len(tarnovelle.values_of_state(file.read())), 24)


if __name__ == "__main__":
    unittest.main(verbosity=2)
