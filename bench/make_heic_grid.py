#!/usr/bin/env python3
"""Writes a HEIC picture the way phones do: a grid of 512 x 512 HEVC tiles
whose output is cropped to the picture's size (4032 x 3024 for 12 MP: 8 x 6
tiles). libheif 1.15's heif-enc writes one image only, so each tile is coded
by heif-enc on its own and the tiles' coded data and decoder configuration
are gathered here into one file with a grid item.

Usage: bench/make_heic_grid.py SOURCE.png OUT.heic [WIDTH HEIGHT] [QUALITY]
(SOURCE at least the tiles' size; ImageMagick's convert cuts the tiles.)
"""
import os
import struct
import subprocess
import sys
import tempfile

TILE = 512


def boxes(data, start=0, end=None):
    """(type, payload start, box end) of each box in data[start:end]."""
    end = len(data) if end is None else end
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif size == 0:
            size = end - at
        yield kind.decode("latin-1"), at + header, at + size
        at += size


def child(data, start, end, kind):
    for k, s, e in boxes(data, start, end):
        if k == kind:
            return s, e
    raise ValueError("no " + kind)


def tile_of(path):
    """(hvcC box bytes, coded data) of a one-image HEIC file from heif-enc."""
    data = open(path, "rb").read()
    ms, me = child(data, 0, None, "meta")
    ms += 4  # full box
    primary = struct.unpack(">H", data[slice(*child(data, ms, me, "pitm"))][4:6])[0]
    ps, pe = child(data, *child(data, ms, me, "iprp"), "ipco")
    hvcc = None
    for k, s, e in boxes(data, ps, pe):
        if k == "hvcC":
            hvcc = data[s - 8:e]
    ls, le = child(data, ms, me, "iloc")
    version = data[ls]
    sizes = data[ls + 4] << 8 | data[ls + 5]
    offset_size, length_size, base_size = sizes >> 12, sizes >> 8 & 15, sizes >> 4 & 15
    index_size = sizes & 15 if version in (1, 2) else 0
    at = ls + 6

    def read(n):
        nonlocal at
        value = int.from_bytes(data[at:at + n], "big") if n else 0
        at += n
        return value

    count = read(2) if version < 2 else read(4)
    for _ in range(count):
        item = read(2) if version < 2 else read(4)
        if version in (1, 2):
            read(2)  # construction method
        read(2)  # data reference index
        base = read(base_size)
        extents = read(2)
        coded = b""
        for _ in range(extents):
            read(index_size)
            offset, length = read(offset_size), read(length_size)
            coded += data[base + offset:base + offset + length]
        if item == primary:
            return hvcc, coded
    raise ValueError("no primary item in " + path)


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind.encode()) + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack(">I", version << 24 | flags) + payload)


def main():
    source, out = sys.argv[1], sys.argv[2]
    width = int(sys.argv[3]) if len(sys.argv) > 3 else 4032
    height = int(sys.argv[4]) if len(sys.argv) > 4 else 3024
    quality = sys.argv[5] if len(sys.argv) > 5 else "80"
    columns, rows = -(-width // TILE), -(-height // TILE)
    tiles = []
    with tempfile.TemporaryDirectory() as scratch:
        for r in range(rows):
            for c in range(columns):
                png = os.path.join(scratch, f"t{r}_{c}.png")
                heic = os.path.join(scratch, f"t{r}_{c}.heic")
                subprocess.run(["convert", source, "-crop", f"{TILE}x{TILE}+{c * TILE}+{r * TILE}", "+repage",
                                "-background", "black", "-extent", f"{TILE}x{TILE}", png], check=True)
                subprocess.run(["heif-enc", "-q", quality, png, "-o", heic], check=True, stdout=subprocess.DEVNULL)
                tiles.append(tile_of(heic))
    grid_id = 1
    tile_ids = list(range(2, 2 + len(tiles)))
    # Properties, numbered from 1: the grid's size, the tiles' size, then
    # each distinct decoder configuration.
    configs = []
    for hvcc, _ in tiles:
        if hvcc not in configs:
            configs.append(hvcc)
    ispe = lambda w, h: full_box("ispe", 0, 0, struct.pack(">II", w, h))
    ipco = box("ipco", ispe(width, height) + ispe(TILE, TILE) + b"".join(configs))
    associations = [struct.pack(">HBB", grid_id, 1, 1)]
    for item, (hvcc, _) in zip(tile_ids, tiles):
        associations.append(struct.pack(">HBBB", item, 2, 0x80 | (3 + configs.index(hvcc)), 2))
    ipma = full_box("ipma", 0, 0, struct.pack(">I", len(associations)) + b"".join(associations))
    infe = [full_box("infe", 2, 0, struct.pack(">HH4s", grid_id, 0, b"grid") + b"\0")]
    infe += [full_box("infe", 2, 1, struct.pack(">HH4s", item, 0, b"hvc1") + b"\0") for item in tile_ids]
    iinf = full_box("iinf", 0, 0, struct.pack(">H", len(infe)) + b"".join(infe))
    dimg = box("dimg", struct.pack(">HH", grid_id, len(tile_ids)) + b"".join(struct.pack(">H", i) for i in tile_ids))
    iref = full_box("iref", 0, 0, dimg)
    hdlr = full_box("hdlr", 0, 0, struct.pack(">I4s12x", 0, b"pict") + b"\0")
    pitm = full_box("pitm", 0, 0, struct.pack(">H", grid_id))
    grid = struct.pack(">BBBBHH", 0, 0, rows - 1, columns - 1, width, height)
    payloads = [grid] + [coded for _, coded in tiles]
    ftyp = box("ftyp", b"heic" + struct.pack(">I", 0) + b"mif1heic")

    def meta_with(offsets):
        iloc_entries = b"".join(struct.pack(">HHHII", item, 0, 1, offset, len(p))
                                for item, offset, p in zip([grid_id] + tile_ids, offsets, payloads))
        iloc = full_box("iloc", 0, 0, struct.pack(">BBH", 0x44, 0x00, len(payloads)) + iloc_entries)
        return full_box("meta", 0, 0, hdlr + pitm + iloc + iinf + iref + box("iprp", ipco + ipma))

    # The meta box's size does not depend on the offsets it holds.
    head = len(ftyp) + len(meta_with([0] * len(payloads))) + 8
    offsets, at = [], head
    for p in payloads:
        offsets.append(at)
        at += len(p)
    with open(out, "wb") as f:
        f.write(ftyp + meta_with(offsets) + box("mdat", b"".join(payloads)))


if __name__ == "__main__":
    main()
