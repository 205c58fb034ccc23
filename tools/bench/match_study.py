"""How well tarnovelle-match does, on targets whose true settings are known: half rendered
from random parameter sets, half from library sounds changed at random, each a note of 1 to
2 seconds. For each budget: the median and 90th-percentile loss of the search, of pure
random search with the same budget, and of the nearest library sound alone; the share of
targets matched closely (a loss below that of the target against itself with every
parameter moved by 2 % of its range); and the time. A study to run by hand, not a test.

usage: PYTHONPATH=build/python /usr/bin/python3 tools/bench/match_study.py
           [--targets 100] [--budgets 500,2000,10000] [--threads 0] [--out study.json]"""

import argparse
import json
import time

import numpy as np

import tarnovelle
from tarnovelle import match

RATE = 48000


def make_targets(count, seed):
    random = np.random.default_rng(seed)
    library = tarnovelle.library_sounds()
    targets = []
    for n in range(count):
        if n % 2 == 0:
            values = tarnovelle.sample_params(1, seed, start=n)[0]
            origin = "random"
        else:
            sound = library[int(random.integers(len(library)))]
            values = tarnovelle.sample_params(1, seed, start=n, around=sound["name"], spread=0.15)[0]
            origin = f"changed {sound['name']}"
        seconds = float(random.uniform(1.0, 2.0))
        pitch = int(random.integers(36, 73))
        note = (pitch, 0.02, 0.02 + 0.7 * seconds)
        audio = tarnovelle.render(values[None], [(pitch, 100, note[1], note[2])], seconds, rate=RATE)[0]
        targets.append({"values": values, "note": note, "seconds": seconds, "audio": audio, "origin": origin})
    return targets


def close_loss(target, loss, moves=7):
    space = match._Space()
    random = np.random.default_rng(7)
    pitch, on, off = target["note"]
    candidates = [space.to_values(np.clip(space.to_unit(target["values"]) + random.choice([-0.02, 0.02], 24), 0, 1))
                  for _ in range(moves)]
    audio = tarnovelle.render(np.array(candidates), [(pitch, 100, on, off)], target["seconds"], rate=RATE)
    return float(np.median([loss(a.mean(axis=0)) for a in audio]))


def random_search(target, loss, budget, seed, threads):
    pitch, on, off = target["note"]
    best, done = np.inf, 0
    while done < budget:
        n = min(256, budget - done)
        params = tarnovelle.sample_params(n, seed, start=done)
        audio = tarnovelle.render(params, [(pitch, 100, on, off)], target["seconds"], rate=RATE, threads=threads)
        best = min(best, min(loss(a.mean(axis=0)) for a in audio))
        done += n
    return best


def nearest_library(target, loss):
    pitch, on, off = target["note"]
    library = np.array([s["values"] for s in tarnovelle.library_sounds()])
    audio = tarnovelle.render(library, [(pitch, 100, on, off)], target["seconds"], rate=RATE)
    return min(loss(a.mean(axis=0)) for a in audio)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--targets", type=int, default=100)
    parser.add_argument("--budgets", default="500,2000,10000")
    parser.add_argument("--threads", type=int, default=0)
    parser.add_argument("--seed", type=int, default=2026)
    parser.add_argument("--out", default="match-study.json")
    args = parser.parse_args()
    budgets = [int(b) for b in args.budgets.split(",")]

    targets = make_targets(args.targets, args.seed)
    rows = []
    for n, target in enumerate(targets):
        loss = match.Loss(target["audio"].mean(axis=0), RATE)
        row = {"origin": target["origin"], "close": close_loss(target, loss), "library": nearest_library(target, loss)}
        for budget in budgets:
            began = time.perf_counter()
            result = match.match(target["audio"], RATE, note=target["note"], budget=budget, seed=n,
                                 threads=args.threads, progress=False)
            row[f"match {budget}"] = result.loss
            row[f"seconds {budget}"] = time.perf_counter() - began
            row[f"random {budget}"] = random_search(target, loss, budget, n, args.threads)
        rows.append(row)
        print(json.dumps(row), flush=True)

    print(f"\n{len(rows)} targets; losses (median / 90th percentile), share matched closely, time per target:")
    library = np.array([r["library"] for r in rows])
    close = np.array([r["close"] for r in rows])
    print(f"  nearest library sound alone: {np.median(library):.3f} / {np.percentile(library, 90):.3f}, "
          f"{np.mean(library < close):.0%} close")
    for budget in budgets:
        found = np.array([r[f"match {budget}"] for r in rows])
        rand = np.array([r[f"random {budget}"] for r in rows])
        seconds = np.array([r[f"seconds {budget}"] for r in rows])
        print(f"  {budget:6d} renders: match {np.median(found):.3f} / {np.percentile(found, 90):.3f}, "
              f"{np.mean(found < close):.0%} close; random search {np.median(rand):.3f} / "
              f"{np.percentile(rand, 90):.3f}, {np.mean(rand < close):.0%} close; "
              f"{np.median(rand) / np.median(found):.1f} times lower; {np.median(seconds):.1f} s a target")
    with open(args.out, "w") as file:
        json.dump(rows, file, indent=1)


if __name__ == "__main__":
    main()
