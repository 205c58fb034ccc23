"""The dataset writer's promises, checked by digest: the same bytes in every shard in one
process, on a LocalCluster of one and of two workers, and on real `dask scheduler` and
`dask worker` processes on 127.0.0.1 with one worker killed during the run; shards whole or
absent; a stopped run completed; folders that hold something else refused; a full disk.

usage: test_dataset.py (PYTHONPATH holds the built package)."""

import errno
import hashlib
import json
import os
import signal
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from checks import skip  # noqa: E402

try:
    import h5py  # noqa: F401
    import numpy as np
    import soundfile
    import tqdm  # noqa: F401
    from distributed import Client, LocalCluster

    import tarnovelle
    from tarnovelle import dataset
except ImportError as e:
    skip(f"{e.name} is missing (scripts/setup test installs it, and the build makes the package)")

NOTES = [(57, 100, 0.0, 0.3), (64, 90, 0.1, 0.35)]
SETTINGS = dict(count=23, seed=5, notes=NOTES, seconds=0.5, rate=24000, shard_size=4)


def digests(folder):
    """Every file of a dataset and its SHA-256."""
    def digest(name):
        with open(os.path.join(folder, name), "rb") as file:
            return hashlib.sha256(file.read()).hexdigest()

    return {name: digest(name) for name in sorted(os.listdir(folder))}


def write_file(path, data):
    with open(path, "wb") as file:
        file.write(data)


class Dataset(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tarnovelle-dataset-")
        self.reference = {}

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.folder], check=True)

    def out(self, name):
        return os.path.join(self.folder, name)

    def expected(self, format):
        """The dataset written in this process, one thread: the reference of every run."""
        if format not in self.reference:
            dataset.write_dataset(self.out(f"reference-{format}"), format=format, threads=1, progress=False,
                                  **SETTINGS)
            self.reference[format] = digests(self.out(f"reference-{format}"))
        return self.reference[format]

    def test_items_are_what_the_module_renders_and_the_manifest_says(self):
        manifest = dataset.write_dataset(self.out("a"), progress=False, **SETTINGS)
        self.assertEqual(len(manifest["items"]), 23)
        self.assertEqual([s["name"] for s in manifest["shards"]], [f"shard-{k:06d}.tar" for k in range(6)])
        self.assertEqual(manifest["parameters_sha256"], tarnovelle.parameters_hash())
        params = tarnovelle.sample_params(23, 5)
        audio = tarnovelle.render(params, NOTES, 0.5, rate=24000)
        with tarfile.open(self.out("a/shard-000005.tar")) as tar:
            names = tar.getnames()
            self.assertEqual(names, ["000000020.flac", "000000020.json", "000000021.flac", "000000021.json",
                                     "000000022.flac", "000000022.json"])
            item = json.loads(tar.extractfile("000000021.json").read())
            decoded, rate = soundfile.read(tar.extractfile("000000021.flac"), dtype="float32", always_2d=True)
        self.assertEqual(rate, 24000)
        self.assertEqual(item["params"], {k: float(v) for k, v in zip(tarnovelle.param_ids(), params[21])})
        self.assertEqual(item["sha256"], manifest["items"][21]["sha256"])
        # 24 bits: within half a step of the float render.
        self.assertLessEqual(float(np.abs(decoded.T - audio[21]).max()), 0.5 / 8388608)
        self.assertGreater(float(np.abs(audio[21]).max()), 0.01)

        manifest = dataset.write_dataset(self.out("h"), format="hdf5", progress=False, **SETTINGS)
        with h5py.File(self.out("h/shard-000005.h5")) as h5:
            np.testing.assert_array_equal(h5["audio"][()], audio[20:])
            np.testing.assert_array_equal(h5["params"][()], params[20:])
            self.assertEqual(h5["index"][()].tolist(), [20, 21, 22])
        self.assertEqual(manifest["items"][22]["sha256"], hashlib.sha256(audio[22].astype("<f4").tobytes()).hexdigest())

    def test_playing_settings_are_rendered_and_recorded(self):
        playing = {"voiceMode": "mono", "glideSeconds": 0.05, "velocityToLevel": 1}
        settings = dict(SETTINGS, count=4, shard_size=4)
        dataset.write_dataset(self.out("p"), format="hdf5", progress=False, playing=playing, **settings)
        with open(self.out("p/dataset.json")) as file:
            self.assertEqual(json.load(file)["playing"], {"voiceMode": "mono", "glideSeconds": "0.05",
                                                          "velocityToLevel": "1.0"})
        params = tarnovelle.sample_params(4, 5)
        with h5py.File(self.out("p/shard-000000.h5")) as h5:
            written = h5["audio"][()]
        np.testing.assert_array_equal(written, tarnovelle.render(params, NOTES, 0.5, rate=24000, playing=playing))
        self.assertFalse(np.array_equal(written, tarnovelle.render(params, NOTES, 0.5, rate=24000)))
        # Without settings the dataset's description has none: a run begun before them goes on.
        dataset.write_dataset(self.out("q"), format="hdf5", progress=False, **settings)
        with open(self.out("q/dataset.json")) as file:
            self.assertNotIn("playing", json.load(file))
        with self.assertRaisesRegex(ValueError, "voiceMode=chords"):
            dataset.write_dataset(self.out("r"), progress=False, playing={"voiceMode": "chords"}, **settings)
        self.assertFalse(os.path.exists(self.out("r")))

    def test_the_same_bytes_on_one_and_two_local_workers(self):
        # One worker of Dask's own defaults, as a user's cluster; two of the writer's, which
        # keep no profile of the code they run (it would grow them for an hour).
        options = dict(host="127.0.0.1", dashboard_address=None, local_directory=self.out("workers"))
        for workers in (1, 2):
            cluster = (LocalCluster(n_workers=1, threads_per_worker=1, processes=True, **options) if workers == 1
                       else dataset.local_cluster(2, **options))
            with cluster, Client(cluster) as client:
                profiling = client.run(lambda dask_worker: "profile" in dask_worker.periodic_callbacks)
                self.assertEqual(list(profiling.values()), [workers == 1] * workers)
                for format in dataset.FORMATS:
                    with self.subTest(workers=workers, format=format):
                        out = self.out(f"local-{workers}-{format}")
                        dataset.write_dataset(out, format=format, client=client, progress=False, **SETTINGS)
                        self.assertEqual(digests(out), self.expected(format))

    def test_a_stopped_run_is_completed_and_only_what_is_missing_is_rendered(self):
        out = self.out("resumed")
        dataset.write_dataset(out, progress=False, **SETTINGS)
        os.remove(os.path.join(out, "shard-000002.tar"))
        os.remove(os.path.join(out, "manifest.json"))
        stale = os.path.join(out, ".shard-000002.tar.tmp-" + "0" * 32)
        write_file(stale, b"half a shard")
        kept = os.path.getmtime(os.path.join(out, "shard-000003.tar"))
        rendered = []
        real = dataset._render_shard

        def counting(config, shard, threads):
            rendered.append(shard)
            return real(config, shard, threads)

        with mock.patch.object(dataset, "_render_shard", counting):
            dataset.write_dataset(out, progress=False, **SETTINGS)
        self.assertEqual(rendered, [2])
        self.assertEqual(os.path.getmtime(os.path.join(out, "shard-000003.tar")), kept)
        self.assertEqual(digests(out), self.expected("webdataset"))

    def test_folders_that_hold_something_else_are_refused(self):
        other = self.out("other")
        os.makedirs(other)
        write_file(os.path.join(other, "thesis.pdf"), b"years of work")
        with self.assertRaisesRegex(dataset.DatasetError, "thesis.pdf"):
            dataset.write_dataset(other, progress=False, **SETTINGS)
        self.assertEqual(os.listdir(other), ["thesis.pdf"])

        first = self.out("first")
        dataset.write_dataset(first, progress=False, **SETTINGS)
        before = digests(first)
        with self.assertRaisesRegex(dataset.DatasetError, "another dataset .*seed"):
            dataset.write_dataset(first, progress=False, **dict(SETTINGS, seed=6))
        self.assertEqual(digests(first), before)

        with self.assertRaisesRegex(ValueError, "cutoff"):
            dataset.write_dataset(self.out("bad"), progress=False, ranges={"cutoff": (0, 100)}, **SETTINGS)
        self.assertFalse(os.path.exists(self.out("bad")), "a refused setting touches no folder")

    def test_a_full_disk_leaves_no_partial_shard(self):
        out = self.out("full")
        real = dataset._write_webdataset

        def fills_the_disk(path, config, start, params, audio):
            if start >= 8:
                with open(path, "ab") as file:
                    file.write(b"x" * 1000)
                raise OSError(errno.ENOSPC, "No space left on device")
            return real(path, config, start, params, audio)

        with mock.patch.object(dataset, "_write_webdataset", fills_the_disk):
            with self.assertRaisesRegex(dataset.DatasetError, "disk .* is full: shard-000002.tar was not written"):
                dataset.write_dataset(out, progress=False, **SETTINGS)
        self.assertEqual(sorted(os.listdir(out)), ["dataset.json", "shard-000000.tar", "shard-000001.tar"])
        dataset.write_dataset(out, progress=False, **SETTINGS)
        self.assertEqual(digests(out), self.expected("webdataset"))

    def test_real_scheduler_and_workers_with_one_killed(self):
        env = dict(os.environ, PYTHONUNBUFFERED="1")
        scheduler_file = self.out("scheduler.json")
        processes = []

        def start(*command):
            process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
            processes.append(process)
            return process

        try:
            start(sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
                  "--no-dashboard", "--scheduler-file", scheduler_file)
            deadline = time.monotonic() + 60
            while not os.path.exists(scheduler_file) and time.monotonic() < deadline:
                time.sleep(0.1)
            workers = [start(sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file",
                             scheduler_file, "--nthreads", "1", "--no-nanny", "--no-dashboard", "--host", "127.0.0.1",
                             "--local-directory", self.out("workers"))
                       for _ in range(2)]
            with Client(scheduler_file=scheduler_file, timeout=60) as client:
                client.wait_for_workers(2, timeout=60)
                out = self.out("cluster")
                settings = dict(SETTINGS, count=60, seconds=1.0)
                outcome = {}
                run = threading.Thread(target=lambda: outcome.update(
                    manifest=dataset.write_dataset(out, client=client, progress=False, **settings)))
                run.start()
                deadline = time.monotonic() + 60
                while not (os.path.isdir(out) and any(n.startswith("shard-") for n in os.listdir(out))):
                    self.assertLess(time.monotonic(), deadline, "no shard was written")
                    time.sleep(0.01)
                self.assertIsNone(workers[0].poll(), "the worker to kill has ended already")
                written = sum(n.startswith("shard-") for n in os.listdir(out))
                os.kill(workers[0].pid, signal.SIGKILL)
                run.join(timeout=120)
                self.assertFalse(run.is_alive(), "the run did not end after a worker was killed")
                self.assertIn("manifest", outcome)
                self.assertLess(written, 15, "the worker was killed after the run's end")

            dataset.write_dataset(self.out("one-process"), progress=False, threads=1, **settings)
            self.assertEqual(digests(out), digests(self.out("one-process")))
        finally:
            for process in processes:
                if process.poll() is None:
                    os.killpg(process.pid, signal.SIGTERM)
            for process in processes:
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()


class Command(unittest.TestCase):
    def test_the_command_writes_and_refuses(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "set")
            done = subprocess.run([sys.executable, "-m", "tarnovelle.dataset", out, "--count", "5", "--shard-size",
                                   "2", "--notes", "60:100:0:0.2", "--seconds", "0.3", "--format", "hdf5"],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("item/s", done.stderr)
            self.assertEqual(sorted(os.listdir(out)),
                             ["dataset.json", "manifest.json", "shard-000000.h5", "shard-000001.h5", "shard-000002.h5"])
            refused = subprocess.run([sys.executable, "-m", "tarnovelle.dataset", out, "--count", "6"],
                                     capture_output=True, text=True)
            self.assertEqual(refused.returncode, 1)
            self.assertIn("holds another dataset", refused.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
