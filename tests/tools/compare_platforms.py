#!/usr/bin/env python3
"""Converts the same trees with the Linux binary and with the Windows binary (under wine) and
compares what they leave: every file's bytes, the exit status and the report's lines (with the
Windows separator read as '/'; their order follows each platform's listing order). Before that,
each checks its tree with --diff: the tree must stay as it was, and the status, the report's
lines and the diff of each file must be the same on both (the files in each platform's listing
order). The trees are the bundled sample and the test fixtures, every fixture also under a save
file's extension so that the walk selects it.

usage: compare_platforms.py SOURCE_DIR LINUX_BINARY WINDOWS_BINARY [WINE]
Exits 0 when both agree, 1 when they differ, 77 when the Linux binary is not there.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Fixtures whose names the walk does not select, and the save extensions they are given.
EXTRA_NAMES = {
    ".v11": ".wxf", ".v12": ".wxf", ".v13": ".wxf",
    ".final": ".nvf", ".p-step": ".nvf", ".s-step": ".nvf",
}


def build_tree(source_dir, root):
    shutil.copytree(os.path.join(source_dir, "sample"), os.path.join(root, "sample"))
    fixtures = os.path.join(source_dir, "tests", "fixtures")
    shutil.copytree(fixtures, os.path.join(root, "fixtures"))
    for folder, _, names in os.walk(fixtures):
        for name in names:
            stem, extension = os.path.splitext(name)
            if extension in EXTRA_NAMES:
                relative = os.path.relpath(folder, fixtures)
                target = os.path.join(root, "selected", relative,
                                      stem + extension[1:].replace("-", "") + EXTRA_NAMES[extension])
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copyfile(os.path.join(folder, name), target)


def snapshot(root):
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


def diff_sections(diff):
    """The diff of each file (from its "---" line, or its "Binary files" line), sorted."""
    return sorted(part for part in re.split(rb"(?m)^(?=--- |Binary files )", diff) if part)


def run(command, cwd):
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=600)
    return done.returncode & 0xFF, done.stderr, done.stdout


def main():
    source_dir, linux, windows = (os.path.abspath(p) for p in sys.argv[1:4])
    wine = sys.argv[4] if len(sys.argv) > 4 else "wine"
    if not os.access(linux, os.X_OK):
        print("no Linux binary at " + linux + ": build it first (scripts/build.sh)")
        return 77
    with tempfile.TemporaryDirectory(prefix="cvnvf-platforms.") as scratch:
        results, checks = {}, {}
        differences = []
        for side, command in (("linux", [linux]), ("windows", [wine, windows])):
            root = os.path.join(scratch, side)
            build_tree(source_dir, root)
            before = snapshot(root)
            status, err, out = run(command + ["--diff"], root)
            if side == "windows":
                err = err.replace(b"\\", b"/")
            checks[side] = (status, sorted(err.split(b"\n")), diff_sections(out))
            if snapshot(root) != before:
                differences.append("--diff changed the tree on " + side)
            status, err, out = run(command, root)
            if side == "windows":
                err = err.replace(b"\\", b"/")
            results[side] = (status, err, out, snapshot(root))
        (ls, le, lo, lf), (ws, we, wo, wf) = results["linux"], results["windows"]
        (lcs, lce, lcd), (wcs, wce, wcd) = checks["linux"], checks["windows"]
        if (lcs, lce) != (wcs, wce):
            differences.append("--diff: status %d and report on Linux, %d and another on Windows"
                               % (lcs, wcs))
        if lcd != wcd:
            differences.append("--diff shows other changes on Windows:\n--- Linux\n%s\n"
                               "--- Windows\n%s" % (b"\n".join(lcd).decode("latin-1"),
                                                      b"\n".join(wcd).decode("latin-1")))
        if len(lcd) < 2:
            differences.append("--diff showed no change at all")
        if ls != ws:
            differences.append("exit status: %d on Linux, %d on Windows" % (ls, ws))
        if sorted(le.split(b"\n")) != sorted(we.split(b"\n")):
            differences.append("reports differ:\n--- Linux\n%s\n--- Windows\n%s"
                               % (le.decode("latin-1"), we.decode("latin-1")))
        if lo or wo:
            differences.append("something was written to standard output")
        for name in sorted(set(lf) | set(wf)):
            if name not in lf or name not in wf:
                differences.append("%s stands only on %s" % (name, "Linux" if name in lf else "Windows"))
            elif lf[name] != wf[name]:
                differences.append("%s differs" % name)
        converted = sum(1 for name in lf if lf[name][:18] == b"Save Format v1.3\r\n")
        if converted == 0:
            differences.append("no file was converted at all")
        for line in differences:
            print(line)
        print("%d files compared, %d converted, exit status %d; --diff showed %d files"
              % (len(lf), converted, ls, len(lcd)))
        return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
