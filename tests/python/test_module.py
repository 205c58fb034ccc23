"""The Python module against things it does not compute itself: the published parameter
table, tarnovelle-render's own output for the same state and MIDI file, and its own renders
cut into other batches, blocks and threads. And every refusal.

usage: test_module.py --render TARNOVELLE_RENDER --data TESTS_DATA_DIR --midi DEMO.mid
(PYTHONPATH holds the built package)."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from checks import skip  # noqa: E402

try:
    import numpy as np
    import soundfile
    import tarnovelle
except ImportError as e:
    skip(f"{e.name} is missing (scripts/setup test installs it, and the build makes the package)")

args = None


def published_rows():
    rows = []
    with open(os.path.join(args.data, "published-parameters-1.0.0.tsv")) as file:
        for line in file:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            rows.append({"id": fields[0], "name": fields[1], "min": float(fields[2]), "max": float(fields[3]),
                         "step": float(fields[4]), "default": float(fields[5])})
    return rows


class ParameterTable(unittest.TestCase):
    def test_the_parameter_table_is_the_published_one(self):
        table = tarnovelle.param_spec()
        rows = published_rows()
        self.assertEqual(len(table), 24)
        for p, row in zip(table, rows):
            with self.subTest(row["id"]):
                self.assertEqual(p["id"], row["id"])
                self.assertEqual(p["name"], row["name"])
                for key in ("min", "max", "default"):
                    self.assertAlmostEqual(p[key], row[key], places=5)
                self.assertAlmostEqual(p["step"], row["step"], places=6)
        self.assertEqual(table[0]["choices"], ["Sine", "Square", "Saw", "Triangle", "Pulse"])
        self.assertEqual(next(p for p in table if p["id"] == "cutoff")["unit"], "Hz")


class Sampler(unittest.TestCase):
    def test_an_item_depends_only_on_seed_and_index(self):
        whole = tarnovelle.sample_params(40, seed=7)
        self.assertEqual(whole.shape, (40, 24))
        self.assertEqual(whole.dtype, np.float32)
        np.testing.assert_array_equal(tarnovelle.sample_params(5, seed=7, start=31), whole[31:36])
        backwards = np.concatenate([tarnovelle.sample_params(1, seed=7, start=i) for i in reversed(range(40))])
        np.testing.assert_array_equal(backwards[::-1], whole)
        self.assertFalse(np.array_equal(tarnovelle.sample_params(40, seed=8), whole))

    def test_values_cover_the_ranges_on_the_synths_grid(self):
        table = tarnovelle.param_spec()
        values = tarnovelle.sample_params(2000, seed=1)
        for i, p in enumerate(table):
            with self.subTest(p["id"]):
                column = values[:, i]
                self.assertGreaterEqual(column.min(), p["min"])
                self.assertLessEqual(column.max(), p["max"])
                span = p["max"] - p["min"]
                # Uniform: the mean within 5 % of the range of the middle, both ends reached closely.
                self.assertAlmostEqual(float(column.mean()), p["min"] + span / 2, delta=0.05 * span)
                self.assertLess(column.min() - p["min"], 0.02 * span)
                if p["kind"] == "choice":
                    self.assertEqual(sorted(set(column.tolist())), [0.0, 1.0, 2.0, 3.0, 4.0])
        # On the grid: a saved state of a row holds the same values.
        for row in values[:20]:
            np.testing.assert_array_equal(tarnovelle.values_of_state(tarnovelle.state_of(row)), row)

    def test_ranges_fixed_values_and_a_sound_to_vary(self):
        ids = tarnovelle.param_ids()
        values = tarnovelle.sample_params(500, seed=3, ranges={"cutoff": (200, 400), "wave1": 4, "wave2": (1, 2)})
        self.assertTrue(((values[:, ids.index("cutoff")] >= 200) & (values[:, ids.index("cutoff")] <= 400)).all())
        self.assertTrue((values[:, ids.index("wave1")] == 4).all())
        self.assertEqual(sorted(set(values[:, ids.index("wave2")].tolist())), [1.0, 2.0])
        sound = tarnovelle.library_sounds()[5]
        near = tarnovelle.sample_params(300, seed=3, around=sound["name"], spread=0.05)
        for i, p in enumerate(tarnovelle.param_spec()):
            with self.subTest(p["id"]):
                self.assertLessEqual(np.abs(near[:, i] - sound["values"][i]).max(),
                                     0.05 * (p["max"] - p["min"]) + p["step"])


def wav_float(path):
    data, rate = soundfile.read(path, dtype="float32", always_2d=True)
    return np.ascontiguousarray(data.T), rate


class OnTheEngineAlone(unittest.TestCase):
    def test_no_gui_runtime_no_bus_in_the_module(self):
        module = tarnovelle._tarnovelle.__file__
        libraries = subprocess.run(["ldd", module], check=True, capture_output=True, text=True).stdout
        for library in ("libdbus", "libX11", "libGL", "libfreetype", "libasound", "libjack"):
            self.assertNotIn(library, libraries)
        symbols = subprocess.run(["nm", "-C", module], check=True, capture_output=True, text=True).stdout
        for room in ("juce::Component::", "juce::MessageManager::", "juce::AudioProcessor::", "AtspiBridge"):
            self.assertNotIn(room, symbols)
        self.assertIn("tarnovelle::SynthEngine::renderBlock", symbols)


class AgainstTheRenderer(unittest.TestCase):
    def test_the_same_bits_as_tarnovelle_render(self):
        rows = tarnovelle.sample_params(3, seed=11)
        sounds = [s["name"] for s in tarnovelle.library_sounds()[:2]]
        with tempfile.TemporaryDirectory() as folder:
            expected = []
            states = [tarnovelle.state_of(row) for row in rows]
            states += [tarnovelle.state_of(s["values"]) for s in tarnovelle.library_sounds()[:2]]
            for n, state in enumerate(states):
                state_file = os.path.join(folder, f"{n}.state")
                with open(state_file, "wb") as file:
                    file.write(state)
                out = os.path.join(folder, f"{n}.wav")
                subprocess.run([args.render, "--float", "--block", "512", "--state", state_file, args.midi, out],
                               check=True, capture_output=True)
                expected.append(wav_float(out)[0])
            length = min(e.shape[1] for e in expected)
            seconds = length / 48000
            expected = np.stack([e[:, :length] for e in expected])

            for how, params in (("values", rows), ("states", states[:3])):
                for block, threads in ((512, 1), (37, 2), (4096, 0)):
                    with self.subTest(how=how, block=block, threads=threads):
                        got = tarnovelle.render(params, args.midi, seconds, block=block, threads=threads)
                        self.assertEqual(got.shape, (3, 2, length))
                        self.assertEqual(got.tobytes(), expected[:3].tobytes())
            got = tarnovelle.render(sounds, args.midi, seconds)
            self.assertEqual(got.tobytes(), expected[3:].tobytes(), "library sounds by name")
            mono = tarnovelle.render(rows[:1], args.midi, seconds, channels=1)
            self.assertEqual(mono.shape, (1, 1, length))
            self.assertGreater(np.abs(mono).max(), 0.01)

    def test_playing_settings_as_the_renderer_plays_them(self):
        playing = {"voiceMode": "legato", "glideSeconds": 0.1, "velocityToLevel": 1, "bendUp": 12}
        options = ["--play", "voiceMode=legato", "--play", "glideSeconds=0.1", "--play", "velocityToLevel=1",
                   "--play", "bendUp=12"]
        values = tarnovelle.sample_params(1, seed=13)[0]
        with tempfile.TemporaryDirectory() as folder:
            state_file, out = os.path.join(folder, "item.state"), os.path.join(folder, "item.wav")
            with open(state_file, "wb") as file:
                file.write(tarnovelle.state_of(values))
            subprocess.run([args.render, "--float", "--state", state_file, *options, args.midi, out], check=True,
                           capture_output=True)
            expected = wav_float(out)[0]
        seconds = expected.shape[1] / 48000
        got = tarnovelle.render(values[None], args.midi, seconds, playing=playing)[0]
        self.assertEqual(got.tobytes(), expected.tobytes())
        plain = tarnovelle.render(values[None], args.midi, seconds)[0]
        self.assertFalse(np.array_equal(plain, got))
        with self.assertRaisesRegex(ValueError, "voiceMode=chords is not one of"):
            tarnovelle.render(values[None], args.midi, 1.0, playing={"voiceMode": "chords"})

    def test_a_scala_tuning_as_the_renderer_plays_it(self):
        scala = os.path.join(args.data, "scala")
        values = tarnovelle.sample_params(1, seed=14)[0]
        with tempfile.TemporaryDirectory() as folder:
            state_file, out = os.path.join(folder, "item.state"), os.path.join(folder, "item.wav")
            with open(state_file, "wb") as file:
                file.write(tarnovelle.state_of(values))
            subprocess.run([args.render, "--float", "--state", state_file, "--scl", os.path.join(scala, "just-major.scl"),
                            "--kbm", os.path.join(scala, "white-keys.kbm"), args.midi, out], check=True,
                           capture_output=True)
            expected = wav_float(out)[0]
        with open(os.path.join(scala, "just-major.scl")) as scl, open(os.path.join(scala, "white-keys.kbm")) as kbm:
            scale, mapping = scl.read(), kbm.read()
        got = tarnovelle.render(values[None], args.midi, expected.shape[1] / 48000, scale=scale, mapping=mapping)[0]
        self.assertEqual(got.tobytes(), expected.tobytes())
        with self.assertRaisesRegex(ValueError, "the scale: line 3: the ratio '0/1' has a zero"):
            tarnovelle.render(values[None], args.midi, 1.0, scale="A scale\n2\n0/1\n2/1\n")

    def test_the_renderers_24_bit_wav_is_the_datasets_flac(self):
        import io

        from tarnovelle import dataset

        values = tarnovelle.sample_params(1, seed=12)[0]
        with tempfile.TemporaryDirectory() as folder:
            state_file, out = os.path.join(folder, "item.state"), os.path.join(folder, "item.wav")
            with open(state_file, "wb") as file:
                file.write(tarnovelle.state_of(values))
            subprocess.run([args.render, "--state", state_file, args.midi, out], check=True, capture_output=True)
            wav, rate = soundfile.read(out, dtype="int32", always_2d=True)
        audio = tarnovelle.render(values[None], args.midi, wav.shape[0] / rate, rate=rate)[0]
        flac, _ = soundfile.read(io.BytesIO(dataset._flac(audio, rate)[0]), dtype="int32", always_2d=True)
        self.assertEqual(flac.shape, wav.shape)
        # Rounded to nearest, not down: some samples differ from the float's low bits cut off.
        self.assertTrue(np.any(wav != (np.floor(audio.T.astype(np.float64) * 8388608.0).astype(np.int32) << 8)))
        np.testing.assert_array_equal(wav, flac)

    def test_batches_and_threads_give_the_same_items(self):
        rows = tarnovelle.sample_params(6, seed=2)
        notes = [(48, 100, 0.0, 0.5), (55, 80, 0.1, 0.6), (64, 127, 0.2, 0.7)]
        whole = tarnovelle.render(rows, notes, 1.0, threads=1)
        self.assertGreater(float(np.abs(whole).max()), 0.01)
        np.testing.assert_array_equal(tarnovelle.render(rows, notes, 1.0, threads=2), whole)
        one_by_one = np.concatenate([tarnovelle.render(rows[i:i + 1], notes, 1.0, block=1) for i in range(6)])
        self.assertEqual(one_by_one.tobytes(), whole.tobytes())


class Refusals(unittest.TestCase):
    def test_bad_input_is_refused_and_named(self):
        good = tarnovelle.sample_params(2, seed=1)
        notes = [(60, 100, 0.0, 0.5)]

        def with_value(column, value):
            rows = good.astype(np.float64)
            rows[1, column] = value
            return rows

        ids = tarnovelle.param_ids()
        cases = [
            ("NaN", lambda: tarnovelle.render(with_value(ids.index("res"), float("nan")), notes, 1.0), "res"),
            ("above the range", lambda: tarnovelle.render(with_value(ids.index("cutoff"), 18001), notes, 1.0),
             "cutoff must be from 40 to 18000, got 18001"),
            ("below the range", lambda: tarnovelle.render(with_value(ids.index("attack"), 0), notes, 1.0),
             "attack must be from 0.001 to 5, got 0"),
            ("half a waveform", lambda: tarnovelle.render(with_value(0, 1.5), notes, 1.0), "wave1 is a selector"),
            ("unknown sound", lambda: tarnovelle.render(["No Such Sound"], notes, 1.0), "No Such Sound"),
            ("not a state", lambda: tarnovelle.render([b"VC2!garbage"], notes, 1.0), "not a saved state"),
            ("23 columns", lambda: tarnovelle.render(good[:, :23], notes, 1.0), "(n, 24)"),
            ("one row as a vector", lambda: tarnovelle.render(good[0], notes, 1.0), "(n, 24)"),
            ("a note past 127", lambda: tarnovelle.render(good, [(128, 100, 0, 1)], 1.0), "pitch"),
            ("a note ending first", lambda: tarnovelle.render(good, [(60, 100, 0.5, 0.1)], 1.0), "start and end"),
            ("no MIDI file", lambda: tarnovelle.render(good, "/nonexistent.mid", 1.0), "no such file"),
            ("rate 0", lambda: tarnovelle.render(good, notes, 1.0, rate=0), "rate"),
            ("no length", lambda: tarnovelle.render(good, notes, 0.0), "seconds"),
            ("three channels", lambda: tarnovelle.render(good, notes, 1.0, channels=3), "channels"),
            ("an unknown range", lambda: tarnovelle.sample_params(2, 1, ranges={"cutof": (1, 2)}), "cutof"),
            ("a range upside down", lambda: tarnovelle.sample_params(2, 1, ranges={"cutoff": (900, 100)}),
             "above its high end"),
            ("a range outside", lambda: tarnovelle.sample_params(2, 1, ranges={"res": (0, 2)}), "res must be"),
            ("around no sound", lambda: tarnovelle.sample_params(2, 1, around="Nothing"), "Nothing"),
            ("a negative seed", lambda: tarnovelle.sample_params(2, -1), "seed"),
        ]
        for name, call, words in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError) as raised:
                    call()
                self.assertIn(words, str(raised.exception))


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--render", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--midi", required=True)
    args, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
