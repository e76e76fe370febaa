#!/usr/bin/env python3
"""A source client for Icecast 2 that sends Ogg files one after another, over and over,
as one chained stream: every file stays a logical stream of its own with its own
headers and comments (ffmpeg's concat demuxer would re-mux them into one logical stream
with the first file's comments only).

Pages are sent when their granule position falls due (real time, from the first page
sent), so the server sees a live encoder. It sends with HTTP PUT and basic
authentication, and ends when the server closes the connection (or on a signal).

Usage: ogg_source.py URL PASSWORD FILE...   (URL: http://host:port/mount)
"""
import base64
import socket
import struct
import sys
import time
import urllib.parse


def pages(data):
    """(header flags, granule position, page bytes) of every page of one Ogg file."""
    at = 0
    while at + 27 <= len(data):
        if data[at:at + 4] != b"OggS":
            raise ValueError("not an Ogg page at byte %d" % at)
        flags = data[at + 5]
        granule = struct.unpack_from("<q", data, at + 6)[0]
        count = data[at + 26]
        body = sum(data[at + 27:at + 27 + count])
        end = at + 27 + count + body
        yield flags, granule, data[at:end]
        at = end


def sample_rate(first_page):
    """The rate that granule positions count in: Vorbis names it in its identification
    header, Opus always counts at 48 kHz."""
    body = first_page[27 + first_page[26]:]
    if body.startswith(b"\x01vorbis"):
        return struct.unpack_from("<I", body, 12)[0]
    if body.startswith(b"OpusHead"):
        return 48000
    raise ValueError("neither Vorbis nor Opus")


def song(path):
    """(seconds from the song's start when each page is due, page bytes) of one file."""
    data = open(path, "rb").read()
    listed = list(pages(data))
    rate = sample_rate(listed[0][2])
    due, timed = 0.0, []
    for _, granule, page in listed:
        if granule > 0:  # -1: no packet ends on this page; 0: headers
            due = granule / rate
        timed.append((due, page))
    return timed, due


def connect(url, password):
    parts = urllib.parse.urlsplit(url)
    sock = socket.create_connection((parts.hostname, parts.port or 80), timeout=10)
    auth = base64.b64encode(("source:" + password).encode()).decode()
    sock.sendall(("PUT %s HTTP/1.1\r\nHost: %s\r\nAuthorization: Basic %s\r\n"
                  "Content-Type: audio/ogg\r\nIce-Public: 0\r\nIce-Name: bench\r\n"
                  "Expect: 100-continue\r\n\r\n" % (parts.path, parts.netloc, auth)).encode())
    answer = sock.recv(4096).decode("latin-1")
    status = answer.split("\r\n", 1)[0]
    if " 100 " not in status and " 200 " not in status:
        raise SystemExit("the server refused the source: " + status)
    return sock


def main():
    url, password, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    songs = [song(path) for path in files]
    sock = connect(url, password)
    start = time.monotonic()
    offset = 0.0  # where the current song starts, in seconds of the stream
    try:
        while True:
            for timed, length in songs:
                for due, page in timed:
                    wait = start + offset + due - time.monotonic()
                    if wait > 0:
                        time.sleep(wait)
                    sock.sendall(page)
                offset += length
    except (BrokenPipeError, ConnectionResetError, KeyboardInterrupt):
        pass


if __name__ == "__main__":
    main()
