"""Datasets of (parameter set, audio) pairs, written in shards on one machine or a Dask cluster.

A dataset is a folder:
    dataset.json         what it is: every setting that decides its bytes
    shard-000000.tar     items 0 .. shard_size-1: WebDataset tar shards, each item a
    shard-000001.tar     000000123.flac (24-bit) and a 000000123.json (its parameters)
    ...                  (or shard-000000.h5, HDF5: audio, params, index, sha256)
    manifest.json        written last: the package version, the parameter table's
                         hash, every shard and a SHA-256 per item of its decoded samples

Each shard is written whole under a temporary name and then renamed, so a task that Dask
retries or a worker that dies leaves nothing half-written, and a run started again skips the
shards that are there. Item i depends only on (seed, i): the same bytes in every shard,
whatever the threads, workers or machines.
"""

import argparse
import errno
import hashlib
import io
import json
import os
import re
import sys
import tarfile
import time
import uuid

import numpy as np

import tarnovelle

FORMATS = ("webdataset", "hdf5")
_SHARD = re.compile(r"^shard-(\d{6})\.(tar|h5)$")
_TEMPORARY = re.compile(r"^\.shard-\d{6}\.(tar|h5)\.tmp-[0-9a-f]{32}$")
_OWN_FILES = ("dataset.json", "manifest.json")


class DatasetError(ValueError):
    """A dataset that cannot be written as asked, with the reason in words; a ValueError, as
    every other refusal of the package is."""


def _shard_name(config, shard):
    return f"shard-{shard:06d}." + ("tar" if config["format"] == "webdataset" else "h5")


def _shard_items(config, shard):
    start = shard * config["shard_size"]
    return start, min(config["count"], start + config["shard_size"])


def _quantised(audio):
    """24-bit samples (full scale 2^23, as soundfile reads them back), rounded to nearest
    (ties to even) and clipped, in the top bits of 32-bit integers: (samples, channels)."""
    q = np.clip(np.rint(audio.astype(np.float64) * 8388608.0), -8388608, 8388607).astype(np.int32)
    return np.ascontiguousarray((q << 8).T)


def _flac(audio, rate):
    import soundfile

    buffer = io.BytesIO()
    soundfile.write(buffer, _quantised(audio), rate, format="FLAC", subtype="PCM_24")
    data = buffer.getvalue()
    decoded, _ = soundfile.read(io.BytesIO(data), dtype="int32", always_2d=True)
    return data, hashlib.sha256(np.ascontiguousarray(decoded).astype("<i4").tobytes()).hexdigest()


def _tar_member(tar, name, data):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mtime = 0
    info.mode = 0o644
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    tar.addfile(info, io.BytesIO(data))


def _render_shard(config, shard, threads):
    start, end = _shard_items(config, shard)
    params = tarnovelle.sample_params(end - start, config["seed"], start=start, ranges=config["ranges"],
                                      around=config["around"], spread=config["spread"])
    notes = [tuple(n) for n in config["notes"]]
    audio = tarnovelle.render(params, notes, config["seconds"], rate=config["rate"], block=config["block"],
                              channels=config["channels"], threads=threads, playing=config.get("playing"))
    return start, params, audio


def _write_webdataset(path, config, start, params, audio):
    ids = tarnovelle.param_ids()
    hashes = []
    with open(path, "wb") as file:
        with tarfile.open(fileobj=file, mode="w", format=tarfile.USTAR_FORMAT) as tar:
            for n in range(len(params)):
                index = start + n
                flac, digest = _flac(audio[n], config["rate"])
                item = {"index": index, "params": {k: float(v) for k, v in zip(ids, params[n])},
                        "sha256": digest}
                _tar_member(tar, f"{index:09d}.flac", flac)
                _tar_member(tar, f"{index:09d}.json", json.dumps(item, sort_keys=True).encode())
                hashes.append(digest)
        file.flush()
        os.fsync(file.fileno())
    return hashes


def _write_hdf5(path, config, start, params, audio):
    import h5py

    hashes = [hashlib.sha256(np.ascontiguousarray(a).astype("<f4").tobytes()).hexdigest() for a in audio]
    # The earliest file format: its object headers hold no times, so the same shard is the
    # same bytes whenever it is written.
    with h5py.File(path, "w", libver="earliest", track_order=False) as h5:
        h5.create_dataset("audio", data=audio, track_times=False)
        h5.create_dataset("params", data=params, track_times=False)
        h5.create_dataset("index", data=np.arange(start, start + len(params), dtype=np.int64), track_times=False)
        h5.create_dataset("sha256", data=np.array(hashes, dtype="S64"), track_times=False)
        h5.attrs["param_ids"] = json.dumps(tarnovelle.param_ids())
        h5.attrs["rate"] = config["rate"]
    with open(path, "rb+") as file:
        os.fsync(file.fileno())
    return hashes


def _read_hashes(path, config):
    """The item hashes of a finished shard, as it recorded them."""
    if config["format"] == "hdf5":
        import h5py

        with h5py.File(path, "r") as h5:
            return [h.decode() for h in h5["sha256"][()]]
    hashes = []
    with tarfile.open(path, "r") as tar:
        for member in tar.getmembers():
            if member.name.endswith(".json"):
                hashes.append(json.loads(tar.extractfile(member).read())["sha256"])
    return hashes


def write_shard(out, config, shard, threads=1):
    """Writes one shard (or finds it written) and returns (shard, item hashes). Safe to run
    twice at once or again after a failure: the shard appears whole or not at all."""
    final = os.path.join(out, _shard_name(config, shard))
    if os.path.exists(final):
        return shard, _read_hashes(final, config)
    start, params, audio = _render_shard(config, shard, threads)
    temporary = os.path.join(out, "." + _shard_name(config, shard) + ".tmp-" + uuid.uuid4().hex)
    try:
        write = _write_webdataset if config["format"] == "webdataset" else _write_hdf5
        hashes = write(temporary, config, start, params, audio)
        os.replace(temporary, final)
    except OSError as e:
        _remove(temporary)
        if e.errno in (errno.ENOSPC, errno.EDQUOT):
            raise DatasetError(f"the disk holding {out} is full: {_shard_name(config, shard)} was not written "
                               "(nothing partial is left; free space and run again to go on)") from None
        raise
    except BaseException:
        _remove(temporary)
        raise
    return shard, hashes


def _remove(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def _remove_temporaries(out):
    for name in os.listdir(out):
        if _TEMPORARY.match(name):
            _remove(os.path.join(out, name))


def _atomic_json(path, value):
    temporary = path + ".tmp-" + uuid.uuid4().hex
    try:
        with open(temporary, "w") as file:
            json.dump(value, file, indent=1, sort_keys=True)
            file.write("\n")
            file.flush()
            os.fsync(file.fileno())
        os.replace(temporary, path)
    except BaseException:
        _remove(temporary)
        raise


def _prepare_folder(out, config):
    """Makes the folder, or checks that it holds this dataset and nothing else; removes the
    temporary files a stopped run left."""
    os.makedirs(out, exist_ok=True)
    described = os.path.join(out, "dataset.json")
    names = sorted(os.listdir(out))
    foreign = [n for n in names if not (_SHARD.match(n) or _TEMPORARY.match(n) or n in _OWN_FILES)]
    if foreign:
        raise DatasetError(f"{out} holds files that are not of a dataset ({', '.join(foreign[:5])}); "
                           "choose an empty or new folder")
    if os.path.exists(described):
        with open(described) as file:
            existing = json.load(file)
        if existing != config:
            changed = sorted(k for k in set(existing) | set(config) if existing.get(k) != config.get(k))
            raise DatasetError(f"{out} holds another dataset (it differs in {', '.join(changed)}); "
                               "choose another folder to write this one")
    elif names:
        raise DatasetError(f"{out} holds shards but no dataset.json; choose an empty or new folder")
    _remove_temporaries(out)
    if not os.path.exists(described):
        _atomic_json(described, config)


def make_config(count, seed, notes, seconds, rate=48000, channels=2, block=512, shard_size=1000,
                format="webdataset", ranges=None, around=None, spread=0.1, playing=None):
    """The settings that decide a dataset's bytes, checked. Playing settings (as render()
    takes them) are recorded only when some are given, so that a dataset begun without them
    is the same dataset still."""
    if int(count) != count or count < 1:
        raise ValueError(f"count must be a whole number of at least 1, got {count}")
    if int(shard_size) != shard_size or shard_size < 1:
        raise ValueError(f"shard_size must be a whole number of at least 1, got {shard_size}")
    if format not in FORMATS:
        raise ValueError(f"format must be one of {', '.join(FORMATS)}, got {format!r}")
    config = {
        "version": tarnovelle.__version__,
        "parameters_sha256": tarnovelle.parameters_hash(),
        "count": int(count), "seed": int(seed), "notes": [list(n) for n in notes], "seconds": float(seconds),
        "rate": int(rate), "channels": int(channels), "block": int(block), "shard_size": int(shard_size),
        "format": format, "ranges": {k: list(v) if isinstance(v, (list, tuple)) else v for k, v in (ranges or {}).items()},
        "around": around, "spread": float(spread),
    }
    if playing:
        config["playing"] = {str(k): tarnovelle._playing_text(v) for k, v in playing.items()}
    # Refused here, before any folder is touched: a bad setting renders nothing.
    tarnovelle.sample_params(1, config["seed"], ranges=config["ranges"], around=around, spread=spread)
    tarnovelle.render(tarnovelle.sample_params(1, 0), [tuple(n) for n in config["notes"]], min(seconds, 0.01),
                      rate=rate, block=block, channels=channels, threads=1, playing=config.get("playing"))
    return config


# Dask's workers sample the running code's stacks every 10 ms and keep an hour of those
# profiles. A worker writing shards grows by about half a megabyte a shard for that hour;
# the writer's own workers keep none.
NO_PROFILE = {"distributed.worker.profile.enabled": False}


def local_cluster(workers, **options):
    """A LocalCluster of `workers` single-threaded worker processes, as the writer wants
    them: no statistical profile kept, so a worker's memory stays flat over a long run."""
    from distributed import LocalCluster

    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, config=NO_PROFILE, **options)


def write_dataset(out, count, seed, notes, seconds, rate=48000, channels=2, block=512, shard_size=1000,
                  format="webdataset", ranges=None, around=None, spread=0.1, client=None, threads=0,
                  progress=True, playing=None):
    """Writes `count` items of the seed into the folder `out` and returns the manifest.

    client: None renders in this process (on `threads` threads, 0 for one per core); a
        dask.distributed Client (a LocalCluster's, or one connected to a scheduler) spreads
        the shards over its workers, each rendering on `threads` threads (0 for one).
    playing: playing settings for every item, as render() takes them (recorded in the
        dataset's settings).
    A folder that holds another dataset or other files is refused; one that holds this
    dataset in part is completed."""
    config = make_config(count, seed, notes, seconds, rate, channels, block, shard_size, format, ranges, around,
                         spread, playing)
    _prepare_folder(out, config)
    shards = list(range((config["count"] + config["shard_size"] - 1) // config["shard_size"]))
    results = {}
    bar = _progress_bar(config["count"], progress)
    started = time.monotonic()
    try:
        if client is None:
            for shard in shards:
                k, hashes = write_shard(out, config, shard, threads)
                results[k] = hashes
                bar.update(len(hashes))
        else:
            from distributed import as_completed

            # No list of the futures is kept: a future held by the client keeps its shard's
            # result in the worker's memory, so each is let go once its hashes are read, and a
            # worker holds no more results over a long run than over a short one.
            done = as_completed(client.map(write_shard, [out] * len(shards), [config] * len(shards), shards,
                                           [max(threads, 1)] * len(shards), pure=False, retries=3))
            for future in done:
                k, hashes = future.result()
                results[k] = hashes
                bar.update(len(hashes))
                future.release()
    finally:
        bar.close()
    # What a worker that died mid-shard left: every shard is whole now, no task runs.
    _remove_temporaries(out)

    manifest = {
        "version": tarnovelle.__version__,
        "parameters_sha256": config["parameters_sha256"],
        "config": config,
        "sample_hash": ("sha256 of the decoded 24-bit samples as little-endian 32-bit integers (the sample in the "
                        "top 24 bits), interleaved" if format == "webdataset" else
                        "sha256 of the float32 samples, little-endian, channel after channel"),
        "shards": [{"name": _shard_name(config, k), "items": list(_shard_items(config, k))} for k in shards],
        "items": [{"index": _shard_items(config, k)[0] + n, "sha256": h} for k in shards
                  for n, h in enumerate(results[k])],
        "seconds_taken": round(time.monotonic() - started, 3),
    }
    stable = dict(manifest)
    stable.pop("seconds_taken")
    _atomic_json(os.path.join(out, "manifest.json"), stable)
    return manifest


def _progress_bar(total, show):
    from tqdm import tqdm

    return tqdm(total=total, unit="item", disable=not show, smoothing=0.1, dynamic_ncols=True)


def _notes(text):
    """A note list from the command line: PITCH:VELOCITY:START:END, comma-separated."""
    notes = []
    for part in text.split(","):
        fields = part.split(":")
        if len(fields) != 4:
            raise argparse.ArgumentTypeError(f"a note is PITCH:VELOCITY:START:END, got {part!r}")
        try:
            notes.append((int(fields[0]), int(fields[1]), float(fields[2]), float(fields[3])))
        except ValueError:
            raise argparse.ArgumentTypeError(f"a note is PITCH:VELOCITY:START:END in numbers, got {part!r}") from None
    return notes


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="tarnovelle-dataset",
        description="Renders a dataset of random Tarnovelle sounds: shards of FLAC and JSON (WebDataset) or HDF5.")
    parser.add_argument("out", help="the dataset's folder (new, empty, or this dataset in part)")
    parser.add_argument("--count", type=int, required=True, help="how many items")
    parser.add_argument("--seed", type=int, default=0, help="the seed every item is drawn from (default 0)")
    parser.add_argument("--notes", type=_notes, default=[(60, 100, 0.0, 0.75)],
                        help="PITCH:VELOCITY:START:END in seconds, comma-separated (default 60:100:0:0.75)")
    parser.add_argument("--seconds", type=float, default=1.0, help="each item's length (default 1)")
    parser.add_argument("--rate", type=int, default=48000)
    parser.add_argument("--channels", type=int, default=2, choices=(1, 2))
    parser.add_argument("--shard-size", type=int, default=1000, help="items a shard (default 1000)")
    parser.add_argument("--format", choices=FORMATS, default="webdataset")
    parser.add_argument("--around", help="draw around this library sound instead of over the whole ranges")
    parser.add_argument("--spread", type=float, default=0.1, help="with --around: how far, as a share of each range")
    parser.add_argument("--play", action="append", default=[], metavar="NAME=VALUE",
                        help="a playing setting for every item (repeatable): velocityToLevel=1, voiceMode=mono, ...")
    parser.add_argument("--threads", type=int, default=0, help="render threads (0: one per core, or one a Dask task)")
    parser.add_argument("--dask", metavar="ADDRESS", help="a Dask scheduler's address (tcp://host:8786)")
    parser.add_argument("--workers", type=int, help="start a LocalCluster of this many workers instead")
    args = parser.parse_args(argv)

    client = None
    try:
        if args.dask or args.workers:
            from distributed import Client

            client = Client(args.dask) if args.dask else Client(local_cluster(args.workers))
        manifest = write_dataset(args.out, args.count, args.seed, args.notes, args.seconds, rate=args.rate,
                                 channels=args.channels, shard_size=args.shard_size, format=args.format,
                                 around=args.around, spread=args.spread, client=client, threads=args.threads,
                                 playing=dict(p.split("=", 1) if "=" in p else (p, "") for p in args.play) or None)
    except (DatasetError, ValueError) as e:
        print(f"tarnovelle-dataset: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("tarnovelle-dataset: stopped; the shards written are kept, and a run with the same settings goes on",
              file=sys.stderr)
        return 130
    finally:
        if client is not None:
            client.close()
    print(f"wrote {len(manifest['items'])} items in {len(manifest['shards'])} shards to {args.out} "
          f"in {manifest['seconds_taken']} s", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
