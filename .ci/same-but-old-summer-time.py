"""Compares a Linux and a Windows run's text line by line. Equal lines pass;
so do lines whose only difference is one hour in dates before 1996, when the
zone's summer time still ended in September: Windows applies one rule to a
zone across those years, the tz database the rule of each year. Exit status
0 when nothing else differs; the hour lines are counted."""
import re
import sys
from datetime import datetime, timedelta

STAMP = re.compile(r"(\d\d)\.(\d\d)\.(\d{4})-(\d\d):(\d\d):(\d\d)"
                   r"|(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)")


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


def only_an_old_hour(a, b):
    if STAMP.sub("#", a) != STAMP.sub("#", b):
        return False
    differing = [(x, y) for x, y in zip(stamps(a), stamps(b)) if x != y]
    return bool(differing) and all(
        x is not None and y is not None and abs(x - y) == timedelta(hours=1) and min(x, y).year < 1996
        for x, y in differing)


def main(left, right):
    with open(left, encoding="utf-8", errors="surrogateescape") as f:
        a = f.read().splitlines()
    with open(right, encoding="utf-8", errors="surrogateescape") as f:
        b = f.read().splitlines()
    if len(a) != len(b):
        return 1
    hours = 0
    for x, y in zip(a, b):
        if x == y:
            continue
        if not only_an_old_hour(x, y):
            return 1
        hours += 1
    if hours:
        print(f"   {hours} line(s) differ by one hour of summer time before 1996")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
