#!/usr/bin/env python3
"""Times a whole-tree conversion against copying the tree.

    tree_bench.py CVNVF WORKDIR [--files N] [--mb SIZE] [--seed S] [--reps R] [--jobs J ...]
                  [--baseline OTHER_CVNVF]

Generates the tree once (tree_gen.py), then, in every repetition, runs each measurement on a
fresh copy of it, the measurements alternating (their order turns by one each repetition):
"cp -r" followed by "sync", plain "cp -r", and a full conversion with the default job count
and with each -jJ given (default: -j1). Copies are made and synced outside the timing, so that
no measurement pays for the dirty pages of another. Prints the median wall time of each, the
median of the per-repetition ratios to "cp -r + sync" and to "cp -r", and each conversion's
peak resident size (its own rusage) beside the sizes of the largest files. With --baseline,
another build (an earlier one, say) is measured in the same repetitions with the same job counts,
so that before and after are compared on one machine state.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tree_gen  # noqa: E402


def timed(command, cwd=None):
    """Runs command; returns (seconds, exit status, peak resident KiB of the command itself).
    The peak comes from /usr/bin/time: a child forked from this interpreter would count the
    interpreter's pages it held before exec."""
    report = os.path.join(os.path.dirname(os.path.abspath(cwd or ".")), "peak.txt")
    start = time.monotonic()
    status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command, cwd=cwd,
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
    elapsed = time.monotonic() - start
    with open(report) as peak:
        lines = [line for line in peak.read().split("\n") if line.strip().isdigit()]
    return elapsed, status, int(lines[-1]) if lines else 0


def fresh_copy(master, target):
    shutil.rmtree(target, ignore_errors=True)
    subprocess.run(["cp", "-r", master, target], check=True)
    subprocess.run(["sync"], check=True)


def largest_files(root, count):
    sizes = []
    for directory, _, names in os.walk(root):
        sizes.extend(os.path.getsize(os.path.join(directory, n)) for n in names)
    sizes.sort(reverse=True)
    return sizes[:count]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cvnvf")
    parser.add_argument("workdir")
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--mb", type=float, default=200)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--jobs", type=int, nargs="*", default=[1])
    parser.add_argument("--baseline")
    args = parser.parse_args()
    binary = os.path.abspath(args.cvnvf)
    baseline = os.path.abspath(args.baseline) if args.baseline else None
    work = os.path.abspath(args.workdir)
    master = os.path.join(work, "master")
    run = os.path.join(work, "run")
    copy = os.path.join(work, "copy")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    made, written = tree_gen.generate(master, args.files, args.mb, args.seed, 50)
    print(f"tree: {made} save files, {written / 1e6:.1f} MB (seed {args.seed})")

    def copy_and_sync():
        return timed(["sh", "-c", f"cp -r '{run}' '{copy}' && sync"])

    def copy_only():
        result = timed(["cp", "-r", run, copy])
        subprocess.run(["sync"], check=True)
        return result

    def convert(program, jobs):
        return lambda: timed([program] + ([f"-j{jobs}"] if jobs else []), cwd=run)

    measures = [("cp -r + sync", copy_and_sync), ("cp -r", copy_only)]
    for name, program in [("cvnvf", binary), ("baseline", baseline)]:
        if program:
            measures.append((f"{name} (default -j)", convert(program, None)))
            measures += [(f"{name} -j{j}", convert(program, j)) for j in args.jobs]
    times = {name: [] for name, _ in measures}
    peaks = {name: [] for name, _ in measures}
    for rep in range(args.reps):
        turn = rep % len(measures)
        for name, measure in measures[turn:] + measures[:turn]:
            fresh_copy(master, run)
            shutil.rmtree(copy, ignore_errors=True)
            elapsed, status, peak = measure()
            times[name].append(elapsed)
            peaks[name].append(peak)
            print(f"  rep {rep + 1}: {name}: {elapsed:.2f} s, status {status}, "
                  f"peak {peak / 1024:.1f} MiB", flush=True)
    shutil.rmtree(run, ignore_errors=True)
    shutil.rmtree(copy, ignore_errors=True)

    print(f"median of {args.reps} repetitions:")
    base_sync = times["cp -r + sync"]
    base_copy = times["cp -r"]
    for name, _ in measures:
        line = f"  {name:23s} {statistics.median(times[name]):7.2f} s"
        if name.startswith("cvnvf") or name.startswith("baseline"):
            to_sync = statistics.median(t / b for t, b in zip(times[name], base_sync))
            to_copy = statistics.median(t / b for t, b in zip(times[name], base_copy))
            line += (f"   {to_sync:5.2f} x cp -r + sync   {to_copy:5.2f} x cp -r"
                     f"   peak {max(peaks[name]) / 1024:.1f} MiB")
        print(line)
    largest = largest_files(master, os.cpu_count() or 1)
    print(f"largest file {largest[0] / 1e6:.2f} MB; the {len(largest)} largest together "
          f"{sum(largest) / 1e6:.2f} MB")


if __name__ == "__main__":
    main()
