#!/usr/bin/env python3
"""Writes the benchmark trees: OUT/zip, OUT/arj, OUT/lzh and OUT/cab, each with COUNT
archives of 5 to 40 stored members spread over 50 folders, and OUT/dense:
DENSE archives of 50,000 empty stored members each (where the time per member
shows). The ZIPs come from Python's zipfile, the dense ones are byte-built like
the ARJ, LZH and CAB archives (valid headers, stored data), so no archiver needs to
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


def write_cab(path, rng):
    # One folder of stored data blocks (no checksum, which a reader allows),
    # the file entries between the header and the data, as cabinet writers
    # lay them out.
    entries, data, offset = [], [], 0
    for name, dt, content in members(rng):
        stamp = packed(dt)
        entries.append(struct.pack("<IIHHHH", len(content), offset, 0, stamp >> 16, stamp & 0xFFFF, 0x20) +
                       name.replace("/", "\\").encode() + b"\0")
        data.append(content)
        offset += len(content)
    stream = b"".join(data)
    blocks = [stream[i:i + 32768] for i in range(0, len(stream), 32768)]
    files = b"".join(entries)
    files_offset = 36 + 8
    data_offset = files_offset + len(files)
    cfdata = b"".join(struct.pack("<IHH", 0, len(b), len(b)) + b for b in blocks)
    size = data_offset + len(cfdata)
    header = struct.pack("<4sIIIIIBBHHHHH", b"MSCF", 0, size, 0, files_offset, 0, 3, 1, 1, len(entries), 0, 0x1234, 0)
    folder = struct.pack("<IHH", data_offset, len(blocks), 0)
    with open(path, "wb") as f:
        f.write(header + folder + files + cfdata)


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
    ap.add_argument("--formats", default="zip,arj,lzh,cab,dense")
    ap.add_argument("--name", help="the tree's folder name, when only one format is written")
    ap.add_argument("--folders", type=int, default=FOLDERS)
    args = ap.parse_args()
    writers = {"zip": write_zip, "arj": write_arj, "lzh": write_lzh, "cab": write_cab, "dense": write_dense_zip}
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
