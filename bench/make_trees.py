#!/usr/bin/env python3
"""Writes the benchmark trees: OUT/zip, OUT/arj, OUT/lzh and OUT/arc, each with COUNT
archives of 5 to 40 stored members spread over 50 folders, and OUT/dense:
DENSE archives of 50,000 empty stored members each (where the time per member
shows). The ZIPs come from Python's zipfile, the dense ones are byte-built like
the ARJ, LZH and ARC archives (valid headers, stored data; ARC keeps no folders,
so its members have short names), so no archiver needs to
be installed. --name writes one format's tree under another folder name (the
50,000-archive ZIP tree), --folders spreads it over another number of folders
(5,000 ZIPs in 1,000 folders of 5). The same seed gives the same trees."""
import argparse
import os
import random
import struct
import zipfile
import zlib

FOLDERS = 50


def dos_datetime(rng):
    year = rng.randint(1990, 2020)
    month, day = rng.randint(1, 12), rng.randint(1, 28)
    hour, minute, second = rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 29) * 2
    return (year, month, day, hour, minute, second)


def packed(dt):
    year, month, day, hour, minute, second = dt
    date = (year - 1980) << 9 | month << 5 | day
    time = hour << 11 | minute << 5 | second // 2
    return date << 16 | time


def members(rng):
    for i in range(rng.randint(5, 40)):
        name = "dir%02d/file%03d_%s.dat" % (rng.randint(0, 9), i, "x" * rng.randint(0, 20))
        yield name, dos_datetime(rng), rng.randbytes(rng.randint(64, 8192))


def write_zip(path, rng):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for name, dt, data in members(rng):
            z.writestr(zipfile.ZipInfo(name, dt), data)


def arj_header(file_type, stamp, data, name):
    # The check value's two halves must not be zero: the walk reads the words
    # behind a header up to the first zero one.
    size = len(data)
    fixed = struct.pack("<BBBBBBBBIIIIHHH", 30, 11, 1, 0, 0, 0, file_type, 0, stamp, size, size,
                        zlib.crc32(data), 0, 0x20, 0)
    for pad in range(64):
        basic = fixed + (name + "_" * pad).encode() + b"\0" + b"\0"
        crc = zlib.crc32(basic)
        if crc & 0xFFFF and crc >> 16:
            break
    return b"\x60\xEA" + struct.pack("<H", len(basic)) + basic + struct.pack("<IH", crc, 0)


def write_arj(path, rng):
    parts = [arj_header(2, packed(dos_datetime(rng)), b"", os.path.basename(path))]
    for name, dt, data in members(rng):
        parts.append(arj_header(0, packed(dt), data, name.replace("/", "\\")))
        parts.append(data)
    parts.append(b"\x60\xEA\x00\x00")
    with open(path, "wb") as f:
        f.write(b"".join(parts))


def lzh_header(stamp, data, name):
    raw = name.replace("/", "\\").encode()
    body = b"-lh0-" + struct.pack("<IIIBBB", len(data), len(data), stamp, 0x20, 0, len(raw)) + raw
    body += struct.pack("<H", 0)  # the data's check value: too slow to compute here, and never read
    return struct.pack("<BB", len(body), sum(body) & 0xFF) + body


def write_lzh(path, rng):
    parts = []
    for name, dt, data in members(rng):
        parts.append(lzh_header(packed(dt), data, name))
        parts.append(data)
    parts.append(b"\0")
    with open(path, "wb") as f:
        f.write(b"".join(parts))


def write_arc(path, rng):
    parts = []
    for i, (_, dt, data) in enumerate(members(rng)):
        name = ("F%03d_%02d.DAT" % (i, rng.randint(0, 99))).encode()
        stamp = packed(dt)
        parts.append(b"\x1A\x02" + name.ljust(13, b"\0") +
                     struct.pack("<IHHHI", len(data), stamp >> 16, stamp & 0xFFFF, 0, len(data)))
        parts.append(data)
    parts.append(b"\x1A\x00")
    with open(path, "wb") as f:
        f.write(b"".join(parts))


DENSE_MEMBERS = 50000


def write_dense_zip(path, rng, members=DENSE_MEMBERS):
    # Empty members: the local headers and the central directory are all the
    # archive holds, so its reading is nothing but the member walk.
    local, central = [], []
    offset = 0
    for i in range(members):
        name = ("d%02d/m%05d.txt" % (i % 100, i)).encode()
        stamp = packed(dos_datetime(rng))
        time, date = stamp & 0xFFFF, stamp >> 16
        head = struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, time, date, 0, 0, 0, len(name), 0)
        local.append(head + name)
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 10, 0, 0, time, date, 0, 0, 0,
                                   len(name), 0, 0, 0, 0, 0x20, offset) + name)
        offset += len(head) + len(name)
    directory = b"".join(central)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, members, members, len(directory), offset, 0)
    with open(path, "wb") as f:
        f.write(b"".join(local) + directory + end)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("out")
    ap.add_argument("--count", type=int, default=5000)
    ap.add_argument("--dense", type=int, default=20)
    ap.add_argument("--formats", default="zip,arj,lzh,arc,dense")
    ap.add_argument("--name", help="the tree's folder name, when only one format is written")
    ap.add_argument("--folders", type=int, default=FOLDERS)
    args = ap.parse_args()
    writers = {"zip": write_zip, "arj": write_arj, "lzh": write_lzh, "arc": write_arc, "dense": write_dense_zip}
    for fmt in args.formats.split(","):
        rng = random.Random("dalvoren-bench-" + fmt)
        root = os.path.join(args.out, args.name or fmt)
        count = args.dense if fmt == "dense" else args.count
        extension = "zip" if fmt == "dense" else fmt
        for i in range(count):
            folder = os.path.join(root, "f%02d" % (i % args.folders))
            os.makedirs(folder, exist_ok=True)
            writers[fmt](os.path.join(folder, "a%05d.%s" % (i, extension)), rng)


if __name__ == "__main__":
    main()
