#!/usr/bin/env python3
"""When each Ogg page of a live HTTP stream arrives, against the audio the pages before it
hold: a listener that starts on what it has runs dry when a page comes later than the
audio it already has lasts.

Reads URL for SECONDS over a plain socket and prints, per audio page, its arrival (s from
the request), its length in seconds (granule positions at RATE), and its lateness: its
arrival less the moment the page before it was due to be followed (that page's arrival
plus its length), which is what a start on the page before, with no margin, would have to
absorb. A page that arrives in the same read as the one before it (a burst) says nothing
of the source's pace and is left out of the last line: the largest lateness.

Usage: ogg_page_times.py URL SECONDS [RATE]   (RATE: 48000, the Opus granule rate)
"""
import socket
import struct
import sys
import time
import urllib.parse


def main():
    url, seconds = sys.argv[1], float(sys.argv[2])
    rate = int(sys.argv[3]) if len(sys.argv) > 3 else 48000
    u = urllib.parse.urlsplit(url)
    sock = socket.create_connection((u.hostname, u.port or 80), timeout=10)
    start = time.monotonic()
    sock.sendall(("GET %s HTTP/1.0\r\nHost: %s\r\n\r\n" % (u.path, u.hostname)).encode())
    data = b""
    while b"\r\n\r\n" not in data:
        data += sock.recv(4096)
    head, data = data.split(b"\r\n\r\n", 1)
    print("head after %.3f s" % (time.monotonic() - start))
    arrived = []  # (time, bytes received so far)
    if data:
        arrived.append((time.monotonic() - start, len(data)))
    sock.settimeout(0.2)
    while time.monotonic() - start < seconds:
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            continue
        if not chunk:
            break
        data += chunk
        arrived.append((time.monotonic() - start, len(data)))
    # Each page: its end offset and granule position.
    pages, at = [], 0
    while at + 27 <= len(data) and data[at:at + 4] == b"OggS":
        granule = struct.unpack_from("<q", data, at + 6)[0]
        count = data[at + 26]
        if at + 27 + count > len(data):
            break
        size = 27 + count + sum(data[at + 27:at + 27 + count])
        if at + size > len(data):
            break
        pages.append((at + size, granule))
        at += size
    when = lambda end: next(t for t, n in arrived if n >= end)
    worst, previous = None, None
    for end, granule in pages:
        if granule <= 0:
            continue
        t = when(end)
        if previous is None:
            print("first audio page at %.3f s" % t)
        else:
            pt, pg, plen = previous
            length = (granule - pg) / rate
            due = pt + plen if plen is not None else t
            late = t - due
            print("page at %.3f s, %.3f s long, lateness %+.3f s" % (t, length, late))
            if pt != t:  # pages of one burst are no measure of the source's pace
                worst = late if worst is None else max(worst, late)
        # A fresh stream's first audio page holds its granule position's worth (less the
        # Opus pre-skip, a few milliseconds); later pages what their granules step.
        length = (granule - previous[1]) / rate if previous else granule / rate
        previous = (t, granule, length)
    print("largest lateness %+.3f s" % (worst if worst is not None else float("nan")))


main()
