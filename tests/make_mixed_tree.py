#!/usr/bin/env python3
"""Makes a tree of archives for comparing runs (tests/compare_builds.sh):
copies of the samples and the corpus's archives, and among them damaged and
hostile ones: cut short, bytes flipped, empty, random bytes under an
archive's name, links, FIFOs, a folder named like an archive, dot names,
names that are no UTF-8, deep folders. The same seed makes the same tree.

    tests/make_mixed_tree.py TREE [--count 20000] [--seed 1] [--corpus DIR]
"""
import argparse
import os
import random
import stat
import sys

EXTENSIONS = (".zip", ".arj", ".lzh", ".rar", ".exe", ".com")


def samples(paths):
    found = []
    for root in paths:
        for folder, _, files in os.walk(root):
            if "listings" in folder or "licenses" in folder:
                continue
            for name in sorted(files):
                if name.lower().endswith(EXTENSIONS) or name.isupper():
                    path = os.path.join(folder, name)
                    if 0 < os.path.getsize(path) <= 4 << 20:
                        with open(path, "rb") as f:
                            found.append((name, f.read()))
    return found


def damaged(rng, data):
    kind = rng.randrange(4)
    if kind == 0:
        return data[: rng.randrange(len(data))]
    data = bytearray(data)
    if kind == 1:
        for _ in range(rng.randrange(1, 9)):
            data[rng.randrange(len(data))] = rng.randrange(256)
    elif kind == 2:
        at = rng.randrange(len(data))
        data[at:at + 64] = bytes(rng.randrange(256) for _ in range(64))
    else:
        data += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 5000)))
    return bytes(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tree")
    parser.add_argument("--count", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=1)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--corpus", default=os.path.join(here, "..", "..", "shared", "corpus"))
    args = parser.parse_args()
    rng = random.Random(args.seed)
    pool = samples([os.path.join(here, "..", "examples"), args.corpus])
    if not pool:
        sys.exit("no sample archives found")
    os.makedirs(args.tree)
    folders = [""]
    made = 0
    while made < args.count:
        if rng.random() < 0.01 or len(folders) < 10:
            above = rng.choice(folders)
            depth = above.count(os.sep)
            name = "F%d" % len(folders) if depth < 12 else None
            if name:
                folders.append(os.path.join(above, name))
                os.makedirs(os.path.join(args.tree, folders[-1]), exist_ok=True)
        folder = os.path.join(args.tree, rng.choice(folders))
        name, data = rng.choice(pool)
        stem, ext = os.path.splitext(name)
        target = os.path.join(folder, "%s_%d%s" % (stem[:20], made, ext.upper() if rng.random() < 0.5 else ext))
        roll = rng.random()
        if roll < 0.75:
            content = data
        elif roll < 0.92:
            content = damaged(rng, data)
        elif roll < 0.95:
            content = b""
        else:
            content = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 3000)))
        with open(target, "wb") as f:
            f.write(content)
        # Dates the run must set, or leave: spread over the years.
        when = rng.randrange(315532800, 1700000000)
        os.utime(target, (when, when))
        made += 1
    # The hostile few, once each in some folders.
    for i, rel in enumerate(rng.sample(folders, min(8, len(folders)))):
        folder = os.path.join(args.tree, rel)
        first = sorted(os.listdir(folder) or ["none"])[0]
        os.symlink(first, os.path.join(folder, "LINK%d.ZIP" % i))
        os.symlink("/etc/passwd", os.path.join(folder, "OUT%d.ZIP" % i))
        os.mkfifo(os.path.join(folder, "PIPE%d.ZIP" % i))
        os.makedirs(os.path.join(folder, "FOLDER%d.ZIP" % i), exist_ok=True)
        with open(os.path.join(folder, ".dot%d.zip" % i), "wb") as f:
            f.write(pool[0][1])
        with open(os.path.join(folder.encode(), b"N\xe9\xff%d.ZIP" % i), "wb") as f:
            f.write(pool[i % len(pool)][1])
        locked = os.path.join(folder, "LOCKED%d.ZIP" % i)
        with open(locked, "wb") as f:
            f.write(pool[0][1])
        os.chmod(locked, stat.S_IRUSR)


if __name__ == "__main__":
    main()
