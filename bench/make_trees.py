#!/usr/bin/env python3
"""Writes the benchmark trees: OUT/zip, OUT/arj, OUT/lzh, OUT/rar5, OUT/cab and OUT/arc, each with
COUNT archives of 5 to 40 stored members spread over 50 folders, OUT/7z with
the very members of the ZIP tree (byte-built: stored data, the header packed
with LZMA as 7-Zip packs it, by Python's lzma), and OUT/dense:
DENSE archives of 50,000 empty stored members each (where the time per member
shows). The ZIPs come from Python's zipfile, the dense ones are byte-built like
the ARJ, LZH, RAR 5, CAB and ARC archives (valid headers, stored data; ARC keeps no folders,
so its members have short names), so no archiver
needs to be installed. --name writes one format's tree under another folder name (the
50,000-archive ZIP tree), --folders spreads it over another number of folders
(5,000 ZIPs in 1,000 folders of 5). The same seed gives the same trees."""
import argparse
import calendar
import datetime
import lzma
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


def number7z(value):
    # A 7z NUMBER: as many leading one bits as bytes follow, low bytes first.
    extra = 0
    while extra < 8 and value >= 1 << (7 * (extra + 1)):
        extra += 1
    if extra == 8:
        return b"\xFF" + struct.pack("<Q", value)
    first = (0xFF00 >> extra) & 0xFF | value >> (8 * extra)
    return bytes([first]) + value.to_bytes(8, "little")[:extra]


def filetime(dt):
    seconds = (datetime.datetime(*dt, tzinfo=datetime.timezone.utc) -
               datetime.datetime(1601, 1, 1, tzinfo=datetime.timezone.utc)).total_seconds()
    return int(seconds) * 10000000


def write_7z(path, rng):
    items = list(members(rng))
    data = b"".join(d for _, _, d in items)
    n = len(items)
    streams = (b"\x06" + number7z(0) + number7z(1) + b"\x09" + number7z(len(data)) + b"\x00" +
               b"\x07\x0B\x01\x00\x01\x01\x00\x0C" + number7z(len(data)) + b"\x00" +
               b"\x08\x0D" + number7z(n) + b"\x09" + b"".join(number7z(len(d)) for _, _, d in items[:-1]) +
               b"\x00\x00")
    names = b"\x00" + b"".join(name.encode("utf-16-le") + b"\x00\x00" for name, _, _ in items)
    times = b"\x01\x00" + b"".join(struct.pack("<Q", filetime(dt)) for _, dt, _ in items)
    attributes = b"\x01\x00" + struct.pack("<I", 0x20) * n
    files = (b"\x05" + number7z(n) + b"\x11" + number7z(len(names)) + names + b"\x14" + number7z(len(times)) +
             times + b"\x15" + number7z(len(attributes)) + attributes + b"\x00")
    header = b"\x01\x04" + streams + files + b"\x00"
    dictionary = 1 << 16
    packed = lzma.compress(header, format=lzma.FORMAT_RAW,
                           filters=[{"id": lzma.FILTER_LZMA1, "dict_size": dictionary}])
    properties = bytes([(2 * 5 + 0) * 9 + 3]) + struct.pack("<I", dictionary)  # pb 2, lp 0, lc 3
    encoded = (b"\x17\x06" + number7z(len(data)) + b"\x01\x09" + number7z(len(packed)) + b"\x00" +
               b"\x07\x0B\x01\x00\x01\x23\x03\x01\x01\x05" + properties + b"\x0C" + number7z(len(header)) +
               b"\x0A\x01" + struct.pack("<I", zlib.crc32(header)) + b"\x00\x00")
    start = struct.pack("<QQI", len(data) + len(packed), len(encoded), zlib.crc32(encoded))
    with open(path, "wb") as f:
        f.write(b"7z\xBC\xAF\x27\x1C\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start + data + packed +
                encoded)


def vint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def rar5_header(kind, flags, fields, extra=b"", data_size=0):
    if extra:
        flags |= 0x0001
    if data_size:
        flags |= 0x0002
    body = vint(kind) + vint(flags)
    if extra:
        body += vint(len(extra))
    if data_size:
        body += vint(data_size)
    body += fields + extra
    checked = vint(len(body)) + body
    return struct.pack("<I", zlib.crc32(checked)) + checked


def write_rar5(path, rng):
    # Main header, file headers with a Unix time record (half of them) or a
    # FILETIME one, the end header. The data's check value is left out, as
    # the format allows.
    parts = [b"Rar!\x1a\x07\x01\x00", rar5_header(1, 0, vint(0))]
    for i, (name, dt, data) in enumerate(members(rng)):
        unix = calendar.timegm(dt + (0, 0, 0))
        if i % 2:
            record = vint(3) + vint(0x03) + struct.pack("<I", unix)
        else:
            record = vint(3) + vint(0x02) + struct.pack("<Q", (unix + 11644473600) * 10000000)
        raw = name.encode()
        fields = vint(0) + vint(len(data)) + vint(0o100644) + vint(0) + vint(1) + vint(len(raw)) + raw
        parts.append(rar5_header(2, 0, fields, vint(len(record)) + record, len(data)))
        parts.append(data)
    parts.append(rar5_header(5, 0, vint(0)))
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
    ap.add_argument("--formats", default="zip,arj,lzh,rar5,cab,arc,dense")
    ap.add_argument("--name", help="the tree's folder name, when only one format is written")
    ap.add_argument("--folders", type=int, default=FOLDERS)
    args = ap.parse_args()
    writers = {"zip": write_zip, "arj": write_arj, "lzh": write_lzh, "7z": write_7z, "rar5": write_rar5, "cab": write_cab, "arc": write_arc, "dense": write_dense_zip}
    for fmt in args.formats.split(","):
        # The 7z tree holds the ZIP tree's members, archive for archive.
        rng = random.Random("dalvoren-bench-" + ("zip" if fmt == "7z" else fmt))
        root = os.path.join(args.out, args.name or fmt)
        count = args.dense if fmt == "dense" else args.count
        extension = {"dense": "zip", "rar5": "rar"}.get(fmt, fmt)
        for i in range(count):
            folder = os.path.join(root, "f%02d" % (i % args.folders))
            os.makedirs(folder, exist_ok=True)
            writers[fmt](os.path.join(folder, "a%05d.%s" % (i, extension)), rng)


if __name__ == "__main__":
    main()
