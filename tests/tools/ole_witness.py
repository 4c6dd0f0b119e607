#!/usr/bin/python3
"""Independent witnesses for the compound files of the tests.

  ole_witness.py create OUT CLSID FILE...
      Builds the compound file OUT with libgsf's `gsf createole`, one root stream per FILE
      (named as the file's base name), then stores CLSID ("F08593F0-0011-00CD-978E-00805F789515"
      form) as the root storage's class ID.
  ole_witness.py dump FILE
      Reads FILE with olefile and prints, one line per directory entry, sorted by path: the
      entry's kind, path, class ID, state bits, times and (for a stream) its bytes in hex. The
      root's line comes first.
"""
import os
import struct
import subprocess
import sys
import uuid

import olefile


def create(out, clsid, files):
    subprocess.run(["gsf", "createole", out, *files], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(out, "r+b") as f:
        header = f.read(512)
        sector_shift = struct.unpack_from("<H", header, 0x1E)[0]
        first_directory_sector = struct.unpack_from("<I", header, 0x30)[0]
        # The root is the first directory entry; its class ID is at offset 0x50 of the entry.
        f.seek(((first_directory_sector + 1) << sector_shift) + 0x50)
        f.write(uuid.UUID(clsid).bytes_le)


def dump(path):
    ole = olefile.OleFileIO(path)
    root = ole.root
    print("root", root.clsid or "-", root.dwUserFlags, root.createTime, root.modifyTime)
    entries = ole.listdir(streams=True, storages=True)
    for parts in sorted(entries):
        name = "/".join(parts)
        entry = ole.direntries[ole._find(parts)]
        kind = "stream" if entry.entry_type == olefile.STGTY_STREAM else "storage"
        line = [kind, name, entry.clsid or "-", str(entry.dwUserFlags),
                str(entry.createTime), str(entry.modifyTime)]
        if kind == "stream":
            line.append(ole.openstream(parts).read().hex() or "-")
        print(" ".join(line))
    ole.close()


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "create":
        create(sys.argv[2], sys.argv[3], sys.argv[4:])
    elif len(sys.argv) == 3 and sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
