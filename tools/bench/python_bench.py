"""The Python package's figures: renders per CPU-second and times real time per core, Dask's
overhead against rendering in one process, wall throughput on 1 and 2 workers, the writer's
throughput and bytes per item per format, and each worker's memory over a long run.
A benchmark to run by hand on a quiet machine, not a test.

usage: PYTHONPATH=build/python /usr/bin/python3 tools/bench/python_bench.py [--quick] [--memory-minutes M]"""

import argparse
import os
import shutil
import tempfile
import time

import numpy as np

import tarnovelle
from tarnovelle import dataset

ONE_NOTE = [(60, 100, 0.0, 0.75)]
CHORD = [(p, 100, 0.0, 0.75) for p in (48, 52, 55, 59, 60, 64, 67, 71)]


def cpu_figures(count):
    print("rendering on one thread, 48 kHz stereo, random parameter sets:")
    for name, notes, seconds in (("one note, 1 s", ONE_NOTE, 1.0), ("one note, 4 s", ONE_NOTE, 4.0),
                                 ("eight-note chord, 1 s", CHORD, 1.0)):
        params = tarnovelle.sample_params(count, seed=1)
        tarnovelle.render(params[:2], notes, seconds, threads=1)
        cpu, wall = time.process_time(), time.perf_counter()
        tarnovelle.render(params, notes, seconds, threads=1)
        cpu, wall = time.process_time() - cpu, time.perf_counter() - wall
        print(f"  {name:24s} {count / cpu:8.1f} renders per CPU-second, {count * seconds / cpu:7.1f} x real time "
              f"per core (wall {wall:.2f} s)")


def render_shard(seed, start, count, notes, seconds):
    params = tarnovelle.sample_params(count, seed, start=start)
    return float(np.abs(tarnovelle.render(params, notes, seconds, threads=1)).max())


def dask_figures(items, shard):
    from distributed import Client

    starts = list(range(0, items, shard))
    began = time.perf_counter()
    for s in starts:
        render_shard(1, s, min(shard, items - s), ONE_NOTE, 1.0)
    alone = time.perf_counter() - began
    print(f"rendering {items} one-second items in {shard}-item tasks:")
    print(f"  one process, one thread: {items / alone:8.1f} items/s")
    rates = {}
    with tempfile.TemporaryDirectory() as workspace:
        for workers in (1, 2):
            with dataset.local_cluster(workers, dashboard_address=None, local_directory=workspace) as cluster, \
                    Client(cluster) as client:
                client.gather(client.map(render_shard, [1] * workers, range(workers), [1] * workers,
                                         [ONE_NOTE] * workers, [0.1] * workers, pure=False))
                began = time.perf_counter()
                client.gather(client.map(render_shard, [1] * len(starts), starts,
                                         [min(shard, items - s) for s in starts], [ONE_NOTE] * len(starts),
                                         [1.0] * len(starts), pure=False))
                rates[workers] = items / (time.perf_counter() - began)
            print(f"  Dask, {workers} worker(s):      {rates[workers]:8.1f} items/s")
    print(f"  Dask's overhead on one worker: {100 * (1 / rates[1] - alone / items) / (alone / items):.1f} %")
    print(f"  efficiency from 1 to 2 workers: {100 * rates[2] / (2 * rates[1]):.0f} %")


def writer_figures(items):
    print(f"writing {items} one-second items in one process (all cores):")
    for format in dataset.FORMATS:
        folder = tempfile.mkdtemp()
        try:
            began = time.perf_counter()
            dataset.write_dataset(os.path.join(folder, "set"), count=items, seed=1, notes=ONE_NOTE, seconds=1.0,
                                  shard_size=100, format=format, progress=False)
            took = time.perf_counter() - began
            size = sum(os.path.getsize(os.path.join(folder, "set", n)) for n in os.listdir(os.path.join(folder, "set"))
                       if n.startswith("shard-"))
            print(f"  {format:10s} {items / took:8.1f} items/s, {size / items / 1024:7.1f} KiB per item")
        finally:
            shutil.rmtree(folder)


def worker_memory(minutes, shard_size=1000):
    """Two of the writer's workers write datasets of four shards each, one after another,
    for `minutes`. The writer's own shard size by default; a small one (50) makes many more tasks, and
    shows what Dask's worker keeps per task."""
    from distributed import Client

    def rss():
        import psutil

        return psutil.Process().memory_info().rss

    print(f"two workers writing datasets for {minutes} minutes in shards of {shard_size}; "
          "each worker's resident memory:")
    with tempfile.TemporaryDirectory() as folder, \
            dataset.local_cluster(2, dashboard_address=None, local_directory=folder) as cluster, \
            Client(cluster) as client:
        began, samples, round_number = time.monotonic(), [], 0
        while time.monotonic() - began < minutes * 60:
            out = os.path.join(folder, f"set-{round_number % 2}")
            shutil.rmtree(out, ignore_errors=True)
            dataset.write_dataset(out, count=4 * shard_size, seed=round_number, notes=ONE_NOTE, seconds=1.0,
                                  shard_size=shard_size, client=client, progress=False)
            round_number += 1
            memory = client.run(rss)
            samples.append((time.monotonic() - began, max(memory.values())))
        for at, peak in samples[:: max(1, len(samples) // 10)] + samples[-1:]:
            print(f"  after {at / 60:5.1f} min: {peak / 2**20:7.1f} MiB (the larger worker)")
        first = np.mean([m for _, m in samples[: max(1, len(samples) // 10)]])
        last = np.mean([m for _, m in samples[-max(1, len(samples) // 10):]])
        print(f"  first tenth {first / 2**20:.1f} MiB, last tenth {last / 2**20:.1f} MiB, peak "
              f"{max(m for _, m in samples) / 2**20:.1f} MiB, {round_number * 4 * shard_size} items in "
              f"{round_number * 4} tasks")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="fewer items, for a first look")
    parser.add_argument("--memory-minutes", type=float, default=0, help="also run the memory check this long")
    parser.add_argument("--memory-shard-size", type=int, default=1000, help="items a task in the memory check")
    args = parser.parse_args()
    scale = 1 if args.quick else 4
    cpu_figures(50 * scale)
    dask_figures(200 * scale, 25)
    writer_figures(100 * scale)
    if args.memory_minutes:
        worker_memory(args.memory_minutes, args.memory_shard_size)


if __name__ == "__main__":
    main()
