#!/usr/bin/env python3
"""Reads a compound file with python3-olefile (an independent reader) and prints what the tests
compare: one line per directory entry reached from the root (index, type, name, class ID, state
bits, creation and modification times, left, right and child links), in index order, and one
line "stream INDEX PATH" per stream; each stream's bytes go to OUTDIR/INDEX.bin.

  dump_compound.py FILE OUTDIR

olefile is told to refuse anything incorrect, so a file that merely opens with warnings fails.
"""
import os
import sys

import olefile


def main(path, outdir):
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    for e in ole.direntries:
        if e is None:
            continue
        print(e.sid, e.entry_type, e.name, e.clsid or "-", e.dwUserFlags, e.createTime,
              e.modifyTime, e.sid_left, e.sid_right, e.sid_child)
    for names in ole.listdir(streams=True, storages=False):
        sid = ole._find(names)
        print("stream", sid, "/".join(names))
        with open(os.path.join(outdir, "%d.bin" % sid), "wb") as f:
            f.write(ole.openstream(names).read())
    ole.close()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
