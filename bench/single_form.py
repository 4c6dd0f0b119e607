#!/usr/bin/env python3
"""Converts one large generated form with one job and reports its speed beside `cp`.

    single_form.py BINARY WORKDIR MEGABYTES [REPEATS] [--callgrind] [--short-lines]

Generates the form with gen_form.py (seed 1; --short-lines gives the form of many very short
code lines), then alternately, REPEATS times: copies it with `cp` to a fresh directory, copies it
with `cp` followed by `sync` (the durability of a conversion, which waits for its output to be on
the disk), and converts a fresh copy with BINARY, each after a `sync` of what came before; prints
the median MB/s of each (input bytes per second of wall time) and the converter's peak resident size against the form's size. With --callgrind,
also counts the converter's instructions per input byte under valgrind (user space only; stable
on a noisy machine)."""
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_form  # noqa: E402


def timed(args, cwd):
    start = time.monotonic()
    status = subprocess.run(args, cwd=cwd, stderr=subprocess.DEVNULL).returncode
    return time.monotonic() - start, status


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    binary, work, megabytes = os.path.abspath(args[0]), args[1], float(args[2])
    repeats = int(args[3]) if len(args) > 3 else 3
    os.makedirs(work, exist_ok=True)
    source = os.path.join(work, "source.wxf")
    size, items, events, handlers = gen_form.write_form(source, int(megabytes * 1e6), 1,
                                                        "--short-lines" in sys.argv)
    print(f"form: {size / 1e6:.1f} MB, {items} items, {events} events, {handlers} handlers")
    copy_times, synced_times, convert_times = [], [], []
    for _ in range(repeats):
        run = os.path.join(work, "run")
        shutil.rmtree(run, ignore_errors=True)
        os.makedirs(run)
        elapsed, _ = timed(["cp", source, os.path.join(run, "copy.wxf")], work)
        copy_times.append(elapsed)
        os.remove(os.path.join(run, "copy.wxf"))
        os.sync()
        # A copy with the durability of a conversion, which waits for its output to be on disk.
        elapsed, _ = timed(["sh", "-c", "cp \"$0\" copy.wxf && sync", source], run)
        synced_times.append(elapsed)
        os.remove(os.path.join(run, "copy.wxf"))
        shutil.copy(source, os.path.join(run, "big.wxf"))
        # The copy's own writing to the disk would otherwise fall into the conversion's time,
        # which waits for its output to reach the disk.
        os.sync()
        elapsed, status = timed([binary], run)
        if status != 0:
            print(f"conversion failed with status {status}")
            return 1
        convert_times.append(elapsed)
    mb = size / 1e6
    copy, convert = statistics.median(copy_times), statistics.median(convert_times)
    synced = statistics.median(synced_times)
    print(f"cp: {copy:.3f} s, {mb / copy:.0f} MB/s; cp + sync: {synced:.3f} s, "
          f"{mb / synced:.0f} MB/s; cvnvf: {convert:.3f} s, "
          f"{mb / convert:.0f} MB/s (median of {repeats})")
    # Measured apart, by /usr/bin/time: a child's own count would include the moments before
    # exec, when it is a copy of this process and the form it generated.
    run = os.path.join(work, "run")
    shutil.rmtree(run, ignore_errors=True)
    os.makedirs(run)
    shutil.copy(source, os.path.join(run, "big.wxf"))
    report = os.path.join(work, "peak.txt")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, binary], cwd=run,
                   stderr=subprocess.DEVNULL, check=True)
    with open(report) as f:
        peak = int(f.read().split()[-1]) * 1024
    print(f"peak resident size: {peak / 1e6:.0f} MB, {peak / size:.1f} times the form")
    if "--callgrind" in sys.argv:
        run = os.path.join(work, "run")
        shutil.rmtree(run, ignore_errors=True)
        os.makedirs(run)
        shutil.copy(source, os.path.join(run, "big.wxf"))
        out = os.path.join(work, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", binary],
                       cwd=run, stderr=subprocess.DEVNULL, check=True)
        with open(out) as f:
            total = next(int(line.split()[1]) for line in f if line.startswith("summary:"))
        print(f"instructions: {total}, {total / size:.0f} per input byte")
    return 0


if __name__ == "__main__":
    sys.exit(main())
