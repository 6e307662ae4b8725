"""Compares a Linux and a Windows run's text (console output, file dates or
ZIP_CLN.CMD), aligned by report block, so that a block one build has and the
other lacks costs one difference and not the rest of the text.

A block is a line that does not begin with a blank together with the
indented lines behind it (a report: "ZIP: <file>", " von ...", " nach ...").
Allowed differences, each counted and shown:
- a line whose only difference is one hour in dates before 2007: Windows
  applies one rule to a zone across years whose rules the tz database keeps
  apart (Europe/Berlin's summer time ending in September before 1996, the
  United States' rule before 1987 and 2007);
- a whole block one side lacks whose " von " and " nach " dates lie exactly
  one such hour apart: one build re-dated the file, the other found the
  date already right.
Exit status 0 when nothing else differs."""
import difflib
import re
import sys
from datetime import datetime, timedelta

STAMP = re.compile(r"(\d\d)\.(\d\d)\.(\d{4})-(\d\d):(\d\d):(\d\d)"
                   r"|(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)")
OLD_RULES_END = 2007


def stamps(line):
    out = []
    for m in STAMP.finditer(line):
        if m.group(1):
            d, mo, y, h, mi, s = (int(m.group(i)) for i in range(1, 7))
        else:
            y, mo, d, h, mi, s = (int(m.group(i)) for i in range(7, 13))
        try:
            out.append(datetime(y, mo, d, h, mi, s))
        except ValueError:  # a date the calendar lacks, shown as stored
            out.append(None)
    return out


def an_old_hour(x, y):
    return (x is not None and y is not None and abs(x - y) == timedelta(hours=1)
            and min(x, y).year < OLD_RULES_END)


def only_an_old_hour(a, b):
    if STAMP.sub("#", a) != STAMP.sub("#", b):
        return False
    differing = [(x, y) for x, y in zip(stamps(a), stamps(b)) if x != y]
    return bool(differing) and all(an_old_hour(x, y) for x, y in differing)


def blocks(lines):
    out = []
    for line in lines:
        if out and line.startswith(" "):
            out[-1].append(line)
        else:
            out.append([line])
    return out


def key(block):
    # The first line with its dates taken out: the file a report names.
    return STAMP.sub("#", block[0])


def a_redate_an_old_hour_off(block):
    dates = [stamps(line) for line in block if line.startswith((" von ", " nach "))]
    return len(dates) == 2 and len(dates[0]) == 1 and len(dates[1]) == 1 and an_old_hour(dates[0][0], dates[1][0])


def main(left, right):
    with open(left, encoding="utf-8", errors="surrogateescape") as f:
        a = blocks(f.read().splitlines())
    with open(right, encoding="utf-8", errors="surrogateescape") as f:
        b = blocks(f.read().splitlines())
    hours = lone = 0
    failed = False
    matcher = difflib.SequenceMatcher(None, [key(x) for x in a], [key(y) for y in b], autojunk=False)
    for op, i1, i2, j1, j2 in matcher.get_opcodes():
        if op == "equal":
            for x, y in zip(a[i1:i2], b[j1:j2]):
                if len(x) != len(y):
                    failed = True
                    continue
                for p, q in zip(x, y):
                    if p == q:
                        continue
                    if only_an_old_hour(p, q):
                        hours += 1
                    else:
                        failed = True
            continue
        # Blocks only one side has: allowed only as a re-date an old hour off.
        if op == "replace" and i2 - i1 == j2 - j1:
            # Lines that differ in more than their dates pair up here.
            for x, y in zip(a[i1:i2], b[j1:j2]):
                if len(x) == len(y) and all(p == q or only_an_old_hour(p, q) for p, q in zip(x, y)):
                    hours += sum(1 for p, q in zip(x, y) if p != q)
                else:
                    failed = True
            continue
        for block in a[i1:i2] + b[j1:j2]:
            if a_redate_an_old_hour_off(block):
                lone += 1
                print("   only one build re-dated: " + block[0])
            else:
                failed = True
    if hours:
        print(f"   {hours} line(s) differ by one hour of an old summer-time rule")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
