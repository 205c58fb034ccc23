"""How well tarnovelle-match does, on targets whose true settings are known: half rendered
from random parameter sets, half from library sounds changed at random, each a note of 1 to
2 seconds. For each budget: the median and 90th-percentile loss of the search, of pure
random search with the same budget, and of the nearest library sound alone; the share of
targets matched closely (a loss below that of the target against itself with every
parameter moved by 2 % of its range); and the time. A study to run by hand, not a test.

usage: PYTHONPATH=build/python /usr/bin/python3 tools/bench/match_study.py
           [--targets 100] [--budgets 500,2000,10000] [--processes N] [--timing 3] [--out study.json]

Each target is studied on one core, as many at once as --processes; each search runs once
at the largest budget and is read off at the others (the first B renders of a run are the
run a budget of B makes). The times on 1 and 2 threads are taken after, alone."""

import argparse
import json
import os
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
    """The loss of the target against itself with every parameter moved by 2 % of its
    range, up or down at random: the median of `moves` such renders."""
    space = match._Space()
    random = np.random.default_rng(7)
    pitch, on, off = target["note"]
    candidates = [space.moved(target["values"], random.choice([-1, 1], 24), 0.02) for _ in range(moves)]
    audio = tarnovelle.render(np.array(candidates), [(pitch, 100, on, off)], target["seconds"], rate=RATE,
                              threads=1)
    return float(np.median([loss(a.mean(axis=0)) for a in audio]))


def nearest_library(target, loss):
    pitch, on, off = target["note"]
    library = np.array([s["values"] for s in tarnovelle.library_sounds()])
    audio = tarnovelle.render(library, [(pitch, 100, on, off)], target["seconds"], rate=RATE)
    return min(loss(a.mean(axis=0)) for a in audio)


def best_by(history, budget):
    """The best loss among the first `budget` renders of a run's (renders, best) history."""
    return min((loss for renders, loss in history if renders <= budget), default=float("inf"))


def random_history(target, loss, budget, seed):
    """Pure random search: parameter sets drawn over the whole ranges, the best kept.
    Its best after B renders is what a run with a budget of B finds."""
    pitch, on, off = target["note"]
    best, done, history = np.inf, 0, []
    while done < budget:
        n = min(250, budget - done)
        params = tarnovelle.sample_params(n, seed, start=done)
        audio = tarnovelle.render(params, [(pitch, 100, on, off)], target["seconds"], rate=RATE, threads=1)
        for k, a in enumerate(audio):
            best = min(best, loss(a.mean(axis=0)))
            history.append((done + k + 1, best))
        done += n
    return history


def study_target(job):
    """One target, on one core: the nearest library sound, the close threshold, and one run
    of each search at the largest budget, read off at every budget."""
    n, seed, budgets = job
    target = make_targets(n + 1, seed)[n]
    loss = match.Loss(target["audio"].mean(axis=0), RATE)
    row = {"target": n, "origin": target["origin"], "close": close_loss(target, loss),
           "library": nearest_library(target, loss)}
    found = match.match(target["audio"], RATE, note=target["note"], budget=max(budgets), seed=n, threads=1,
                        progress=False)
    searched = random_history(target, loss, max(budgets), n)
    for budget in budgets:
        row[f"match {budget}"] = best_by(found.history, budget)
        row[f"random {budget}"] = best_by(searched, budget)
    if n == 0:  # a run with the smallest budget is the largest run's beginning
        alone = match.match(target["audio"], RATE, note=target["note"], budget=min(budgets), seed=n, threads=1,
                            progress=False)
        assert alone.loss == row[f"match {min(budgets)}"], (alone.loss, row)
    return row


def timing(targets, budget, seed):
    """Seconds a match of `budget` renders takes on 1 and on 2 render threads."""
    times = {1: [], 2: []}
    for n in range(targets):
        target = make_targets(n + 1, seed)[n]
        for threads in (1, 2):
            began = time.perf_counter()
            match.match(target["audio"], RATE, note=target["note"], budget=budget, seed=n, threads=threads,
                        progress=False)
            times[threads].append(time.perf_counter() - began)
    return {threads: float(np.median(t)) for threads, t in times.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--targets", type=int, default=100)
    parser.add_argument("--first", type=int, default=0, help="the first target's number (to study a set in parts)")
    parser.add_argument("--budgets", default="500,2000,10000")
    parser.add_argument("--processes", type=int, default=os.cpu_count(), help="targets studied at once")
    parser.add_argument("--timing", type=int, default=3, help="targets timed on 1 and 2 threads, alone")
    parser.add_argument("--seed", type=int, default=2026)
    parser.add_argument("--out", default="match-study.json")
    args = parser.parse_args()
    budgets = sorted(int(b) for b in args.budgets.split(","))

    import multiprocessing

    with multiprocessing.get_context("spawn").Pool(args.processes) as pool:
        rows = []
        for row in pool.imap(study_target, [(n, args.seed, budgets) for n in range(args.first, args.targets)]):
            rows.append(row)
            print(json.dumps(row), flush=True)
    seconds = timing(args.timing, 2000, args.seed) if args.timing else {}

    print(f"\n{len(rows)} targets; losses (median / 90th percentile), share matched closely:")
    library = np.array([r["library"] for r in rows])
    close = np.array([r["close"] for r in rows])
    print(f"  nearest library sound alone: {np.median(library):.3f} / {np.percentile(library, 90):.3f}, "
          f"{np.mean(library < close):.0%} close")
    for budget in budgets:
        found = np.array([r[f"match {budget}"] for r in rows])
        rand = np.array([r[f"random {budget}"] for r in rows])
        print(f"  {budget:6d} renders: match {np.median(found):.3f} / {np.percentile(found, 90):.3f}, "
              f"{np.mean(found < close):.0%} close; random search {np.median(rand):.3f} / "
              f"{np.percentile(rand, 90):.3f}, {np.mean(rand < close):.0%} close; "
              f"{np.median(rand) / np.median(found):.2f} times lower")
    for threads, t in seconds.items():
        print(f"  a match of 2000 renders on {threads} thread(s): {t:.1f} s (median of {args.timing} targets)")
    with open(args.out, "w") as file:
        json.dump({"rows": rows, "seconds_2000": seconds}, file, indent=1)


if __name__ == "__main__":
    main()
