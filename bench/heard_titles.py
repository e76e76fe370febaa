#!/usr/bin/env python3
"""The titles a player reported, from its standard output, and how many of them did not
follow the one before: velora-play's "heard: TEXT" lines (a title when it is heard), or
mpv's "File tags:" blocks (icy-title, or Artist and Title; mpv prints them when it reads
them, and again when any other tag changes, so a block repeating the title before is
not counted).

Every title of the bench's sources carries a number ("Song 3", "Tone 12"); a title
follows the one before when its number is the next one, counting round to 1 after CYCLE
(0: no wrap). Missing, repeated or reordered titles all count as not following; a blank
title is counted as heard but not followed.

Usage: heard_titles.py FILE [CYCLE]
Prints "HEARD/NOT_FOLLOWING" (as bench/network-matrix.sh does), then the titles.
"""
import re
import sys


def velora_titles(text):
    # ICY's form (StreamTitle='...';) for ICY metadata; titles from the stream's own data
    # (Ogg comments, ID3) as they are.
    return [re.sub(r"^StreamTitle='(.*)';.*$", r"\1", t) for t in re.findall(r"heard: (.*)", text)]


def mpv_titles(text):
    titles = []
    for block in re.findall(r"File tags:\n((?: .*\n?)*)", text):
        tags = dict(re.findall(r"^ ([^:]+): (.*)$", block, re.M))
        title = tags.get("icy-title") or " - ".join(
            t for t in (tags.get("Artist"), tags.get("Title")) if t)
        if title and (not titles or titles[-1] != title):
            titles.append(title)
    return titles


def main():
    cycle = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    text = open(sys.argv[1], errors="replace").read().replace("\r", "\n")
    titles = velora_titles(text) if "heard: " in text else mpv_titles(text)
    # A blank title (a restarted server that knows none yet) is listed but not followed.
    numbers = [int(m.group(1)) if m else None
               for m in (re.search(r"(\d+)\s*$", t) for t in titles if t)]
    astray = 0
    for before, now in zip(numbers, numbers[1:]):
        expected = None if before is None else (before % cycle + 1 if cycle else before + 1)
        astray += now is None or now != expected
    print("%d/%d %s" % (len(titles), astray, " | ".join(titles)))


if __name__ == "__main__":
    main()
