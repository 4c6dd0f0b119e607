#!/usr/bin/env python3
"""Writes compound files (versions 3 and 4) byte by byte for the tests, independently of the
converter's own writer, and can damage them in chosen ways.

  make_compound.py build DESIGN.json OUT     write the file DESIGN describes
  make_compound.py set-clsid FILE HEX32    set the root entry's class ID (16 bytes, file order)

DESIGN (JSON):
  {"version": 3 or 4, "clsid": "32 hex digits", "state": n, "ctime": n, "mtime": n,
   "entries": [ENTRY, ...], "patches": [PATCH, ...]}
  ENTRY: {"name": "...", "stream": DATA} or {"name": "...", "storage": [ENTRY, ...]},
         each with optional "clsid", "state", "ctime", "mtime".
  DATA:  {"hex": "..."} or {"size": n, "seed": s} (byte i is (i * 31 + s) % 251).
  PATCH: one change of the written bytes, applied in order:
         {"header": OFFSET, "u16"|"u32"|"u64": VALUE}
         {"fat": SECTOR, "u32": VALUE}          the FAT's entry for SECTOR
         {"minifat": INDEX, "u32": VALUE}       the mini FAT's entry INDEX
         {"entry": NAME or INDEX, "field": F, "u8"|"u16"|"u32"|"u64": VALUE}
               F: name_length, type, left, right, child, start, size
         {"sector": SECTOR, "offset": N, "u32": VALUE}
         {"truncate": BYTES}                    keep BYTES bytes (negative: drop -BYTES)
  SECTOR, INDEX and VALUE are numbers or references: "stream:NAME:K" (the K-th sector or mini
  sector of stream NAME), "dir:K", "fat:K", "minifat:K" (the K-th sector of those structures),
  "ministream:K" (the K-th sector of the mini stream), "entry:NAME" (an entry's index),
  "sectors" (the number of sectors in the file).

Children of a storage are put in a balanced tree in the format's order (length, then
upper-cased letters); layout order: the streams of 4096 bytes or more, the mini stream, the
mini FAT, the directory, the FAT, the DIFAT.
"""
import json
import struct
import sys

END_OF_CHAIN = 0xFFFFFFFE
FREE_SECTOR = 0xFFFFFFFF
FAT_SECTOR = 0xFFFFFFFD
DIFAT_SECTOR = 0xFFFFFFFC
NO_STREAM = 0xFFFFFFFF
FIELDS = {"name_length": 64, "type": 66, "left": 68, "right": 72, "child": 76, "start": 116,
          "size": 120}
HEADER_FAT_COUNT = 109


def pattern(size, seed):
    period = bytes((i * 31 + seed) % 251 for i in range(251))
    return (period * (size // 251 + 1))[:size]


def data_of(design):
    if "hex" in design:
        return bytes.fromhex(design["hex"])
    return pattern(design.get("size", 0), design.get("seed", 0))


class Entry:
    def __init__(self, name, kind, design):
        self.name, self.kind = name, kind
        self.clsid = bytes.fromhex(design.get("clsid", "00" * 16))
        self.state = design.get("state", 0)
        self.ctime = design.get("ctime", 0)
        self.mtime = design.get("mtime", 0)
        self.data = data_of(design["stream"]) if kind == 2 else b""
        self.children = []
        self.left = self.right = self.child = NO_STREAM
        self.start, self.size = END_OF_CHAIN, 0
        self.chain = []

    def pack(self):
        name = self.name.encode("utf-16-le")
        raw = struct.pack("<64sHBBIII16sIQQIQ", name, len(name) + 2, self.kind, 1, self.left,
                          self.right, self.child, self.clsid, self.state, self.ctime, self.mtime,
                          self.start, self.size)
        return raw


def order_key(entry):
    return (len(entry.name), entry.name.upper())


def link_tree(entries, parent):
    children = sorted(parent.children, key=order_key)

    def balanced(lo, hi):
        if lo >= hi:
            return NO_STREAM
        mid = (lo + hi) // 2
        node = children[mid]
        node.left = balanced(lo, mid)
        node.right = balanced(mid + 1, hi)
        return entries.index(node)

    parent.child = balanced(0, len(children))
    for child in parent.children:
        if child.kind == 1:
            link_tree(entries, child)


def add_entries(entries, parent, designs):
    for design in designs:
        entry = Entry(design["name"], 1 if "storage" in design else 2, design)
        entries.append(entry)
        parent.children.append(entry)
        if "storage" in design:
            add_entries(entries, entry, design["storage"])


def build(design):
    version = design.get("version", 3)
    ss = 512 if version == 3 else 4096
    root = Entry("Root Entry", 5, design)
    entries = [root]
    add_entries(entries, root, design.get("entries", []))
    link_tree(entries, root)

    sectors, fat = [], []
    layout = {}

    def allocate(data):
        count = (len(data) + ss - 1) // ss
        first = len(sectors)
        for i in range(count):
            sectors.append(data[i * ss:(i + 1) * ss].ljust(ss, b"\0"))
            fat.append(first + i + 1 if i + 1 < count else END_OF_CHAIN)
        return list(range(first, first + count))

    for e in entries:
        if e.kind == 2 and len(e.data) >= 4096:
            e.chain = allocate(e.data)
            e.start, e.size = e.chain[0], len(e.data)
    mini, minifat = bytearray(), []
    for e in entries:
        if e.kind == 2 and 0 < len(e.data) < 4096:
            count = (len(e.data) + 63) // 64
            first = len(mini) // 64
            e.chain = list(range(first, first + count))
            minifat += [first + i + 1 if i + 1 < count else END_OF_CHAIN for i in range(count)]
            mini += e.data.ljust(count * 64, b"\0")
            e.start, e.size = first, len(e.data)
    layout["ministream"] = allocate(bytes(mini))
    if mini:
        root.start, root.size = layout["ministream"][0], len(mini)
    per_fat = ss // 4
    if minifat:
        minifat += [FREE_SECTOR] * (-len(minifat) % per_fat)
    layout["minifat"] = allocate(struct.pack("<%dI" % len(minifat), *minifat))
    per_dir = ss // 128
    dir_count = len(entries) + (-len(entries) % per_dir)
    layout["dir"] = allocate(b"\0" * (dir_count * 128))

    data_count = len(sectors)
    fat_count, difat_count = 1, 0
    while True:
        difat_count = max(0, -(-(fat_count - HEADER_FAT_COUNT) // (per_fat - 1)))
        if fat_count * per_fat >= data_count + fat_count + difat_count:
            break
        fat_count += 1
    layout["fat"] = list(range(data_count, data_count + fat_count))
    layout["difat"] = list(range(data_count + fat_count, data_count + fat_count + difat_count))
    fat += [FAT_SECTOR] * fat_count + [DIFAT_SECTOR] * difat_count
    fat += [FREE_SECTOR] * (fat_count * per_fat - len(fat))
    for i in range(fat_count):
        sectors.append(struct.pack("<%dI" % per_fat, *fat[i * per_fat:(i + 1) * per_fat]))
    listed = layout["fat"][HEADER_FAT_COUNT:]
    for d in range(difat_count):
        part = listed[d * (per_fat - 1):(d + 1) * (per_fat - 1)]
        part += [FREE_SECTOR] * (per_fat - 1 - len(part))
        nxt = layout["difat"][d + 1] if d + 1 < difat_count else END_OF_CHAIN
        sectors.append(struct.pack("<%dI" % per_fat, *(part + [nxt])))

    directory = b"".join(e.pack() for e in entries)
    empty = struct.pack("<64sHBBIII16sIQQIQ", b"", 0, 0, 0, NO_STREAM, NO_STREAM, NO_STREAM,
                        b"", 0, 0, 0, 0, 0)
    directory += empty * (dir_count - len(entries))
    for i, s in enumerate(layout["dir"]):
        sectors[s] = directory[i * ss:(i + 1) * ss]

    header_difat = layout["fat"][:HEADER_FAT_COUNT]
    header_difat += [FREE_SECTOR] * (HEADER_FAT_COUNT - len(header_difat))
    header = struct.pack("<8s16sHHHHH6sIIIIIIIII109I", bytes.fromhex("d0cf11e0a1b11ae1"), b"",
                         0x3E, version, 0xFFFE, 9 if version == 3 else 12, 6, b"",
                         len(layout["dir"]) if version == 4 else 0, fat_count, layout["dir"][0],
                         0, 4096, layout["minifat"][0] if layout["minifat"] else END_OF_CHAIN,
                         len(layout["minifat"]),
                         layout["difat"][0] if difat_count else END_OF_CHAIN, difat_count,
                         *header_difat)
    image = bytearray(header.ljust(ss, b"\0") + b"".join(sectors))
    layout["entries"] = entries
    layout["sectors"] = len(sectors)
    for patch in design.get("patches", []):
        apply_patch(image, ss, layout, patch)
    return bytes(image)


def resolve(value, layout):
    if isinstance(value, int):
        return value
    parts = value.split(":")
    if parts[0] == "sectors":
        return layout["sectors"]
    if parts[0] in ("stream", "entry"):
        entry = next(e for e in layout["entries"] if e.name == parts[1])
        return layout["entries"].index(entry) if parts[0] == "entry" else entry.chain[
            int(parts[2])]
    return layout[parts[0]][int(parts[1])]


def apply_patch(image, ss, layout, patch):
    def put(offset):
        for width, code in (("u8", "<B"), ("u16", "<H"), ("u32", "<I"), ("u64", "<Q")):
            if width in patch:
                struct.pack_into(code, image, offset, resolve(patch[width], layout))

    def in_table(chain, index):
        per = ss // 4
        return (chain[index // per] + 1) * ss + (index % per) * 4

    if "truncate" in patch:
        del image[patch["truncate"]:]
    elif "header" in patch:
        put(patch["header"])
    elif "fat" in patch:
        put(in_table(layout["fat"], resolve(patch["fat"], layout)))
    elif "minifat" in patch:
        put(in_table(layout["minifat"], resolve(patch["minifat"], layout)))
    elif "entry" in patch:
        index = resolve(patch["entry"] if isinstance(patch["entry"], int)
                        else "entry:" + patch["entry"], layout)
        per = ss // 128
        offset = (layout["dir"][index // per] + 1) * ss + (index % per) * 128
        put(offset + FIELDS[patch["field"]])
    elif "sector" in patch:
        put((resolve(patch["sector"], layout) + 1) * ss + patch["offset"])
    else:
        raise ValueError("unknown patch %r" % patch)


def set_clsid(path, clsid):
    with open(path, "r+b") as f:
        header = f.read(512)
        ss = 1 << struct.unpack_from("<H", header, 30)[0]
        first_dir = struct.unpack_from("<I", header, 48)[0]
        f.seek((first_dir + 1) * ss + 80)
        f.write(bytes.fromhex(clsid))


def main(argv):
    if len(argv) == 4 and argv[1] == "build":
        with open(argv[2]) as f:
            design = json.load(f)
        with open(argv[3], "wb") as f:
            f.write(build(design))
    elif len(argv) == 4 and argv[1] == "set-clsid":
        set_clsid(argv[2], argv[3])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
