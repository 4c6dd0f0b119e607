#!/usr/bin/env python3
"""Times the check mode (-n) beside a run and beside reading the tree.

    check_bench.py CVNVF WORKDIR [--files N] [--mb SIZE] [--seed S] [--reps R] [--baseline OLD]

Generates the tree once (tree_gen.py). Every repetition measures, in an order that turns by one
each repetition: on a fresh unconverted copy, a run (default job count) and a check; on a copy
converted once beforehand, a check and `cat` of every save file the walk lists (the check must
read each of them at least once). Copies are made and synced outside the timing. Prints the
medians and the medians of the per-repetition ratios: the check to the run on the unconverted
tree, and the check to `cat` on the converted one. With --baseline, an earlier build's check is
measured in the same repetitions.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tree_gen  # noqa: E402
from tree_bench import fresh_copy, timed  # noqa: E402

SAVE_EXTENSIONS = (".nvf", ".nvt", ".nvc", ".nvp", ".wxf", ".wxt", ".wxc", ".wxp", ".wxu",
                   ".wxr")


def save_files(root):
    listed = []
    for directory, _, names in os.walk(root):
        listed += [os.path.join(directory, n) for n in names
                   if n.lower().endswith(SAVE_EXTENSIONS)]
    return listed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cvnvf")
    parser.add_argument("workdir")
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--mb", type=float, default=200)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--baseline")
    args = parser.parse_args()
    binary = os.path.abspath(args.cvnvf)
    work = os.path.abspath(args.workdir)
    master = os.path.join(work, "master")
    converted = os.path.join(work, "converted")
    tree = os.path.join(work, "tree")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    made, written = tree_gen.generate(master, args.files, args.mb, args.seed, 50)
    print(f"tree: {made} save files, {written / 1e6:.1f} MB (seed {args.seed})")
    fresh_copy(master, converted)
    subprocess.run([binary], cwd=converted, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    list_file = os.path.join(work, "listed.txt")
    with open(list_file, "w") as out:
        out.write("\0".join(save_files(converted)))

    def on(source, command):
        def measure():
            fresh_copy(source, tree)
            return timed(command, cwd=tree)
        return measure

    cat = ["sh", "-c", f"xargs -0 cat < '{list_file}' > /dev/null"]
    measures = [
        ("run, unconverted", on(master, [binary])),
        ("check, unconverted", on(master, [binary, "-n"])),
        ("check, converted", on(converted, [binary, "-n"])),
        ("cat, converted", lambda: timed(cat, cwd=converted)),
    ]
    if args.baseline:
        old = os.path.abspath(args.baseline)
        measures += [("baseline check, unconverted", on(master, [old, "-n"])),
                     ("baseline check, converted", on(converted, [old, "-n"]))]
    times = {name: [] for name, _ in measures}
    peaks = {name: [] for name, _ in measures}
    for rep in range(args.reps):
        turn = rep % len(measures)
        for name, measure in measures[turn:] + measures[:turn]:
            elapsed, status, peak = measure()
            times[name].append(elapsed)
            peaks[name].append(peak)
            print(f"  rep {rep + 1}: {name}: {elapsed:.2f} s, status {status}, "
                  f"peak {peak / 1024:.1f} MiB", flush=True)
    shutil.rmtree(tree, ignore_errors=True)

    print(f"median of {args.reps} repetitions:")
    for name, _ in measures:
        print(f"  {name:28s} {statistics.median(times[name]):7.2f} s"
              f"   peak {max(peaks[name]) / 1024:.1f} MiB")

    def ratio(first, second):
        return statistics.median(a / b for a, b in zip(times[first], times[second]))

    print(f"  check / run, unconverted tree: {ratio('check, unconverted', 'run, unconverted'):.2f}")
    print(f"  check / cat, converted tree:   {ratio('check, converted', 'cat, converted'):.2f}")


if __name__ == "__main__":
    main()
