#!/usr/bin/env python3
"""Writes an Ogg file with a Skeleton 3.0 track in front of the one logical stream of
another (a Vorbis or Opus file from ffmpeg, which writes no Skeleton): the fishead page
first, the stream's own first page, a page with the fisbone that describes the stream,
the Skeleton's end page, then the rest of the stream as it was. A player that takes the
first stream it meets for the audio gets the Skeleton.

Usage: ogg_skeleton.py IN OUT
"""
import struct
import sys

from ogg_source import pages

SKELETON_SERIAL = 0x5EE1E7  # any number the audio stream does not use


def crc(data):
    """Ogg's page checksum: CRC-32, polynomial 0x04C11DB7, not reflected, from 0."""
    value = 0
    for byte in data:
        value ^= byte << 24
        for _ in range(8):
            value = ((value << 1) ^ 0x04C11DB7 if value & 0x80000000 else value << 1) \
                & 0xFFFFFFFF
    return value


def page(flags, serial, sequence, packet, granule=0):
    """One page holding one whole packet (under 255 * 255 bytes)."""
    lacing = bytes([255] * (len(packet) // 255) + [len(packet) % 255])
    head = struct.pack("<4sBBqIII", b"OggS", 0, flags, granule, serial, sequence, 0)
    raw = head + bytes([len(lacing)]) + lacing + packet
    return raw[:22] + struct.pack("<I", crc(raw)) + raw[26:]


def fisbone(serial, first_page):
    body = first_page[27 + first_page[26]:]
    if body.startswith(b"\x01vorbis"):
        rate, headers, kind = struct.unpack_from("<I", body, 12)[0], 3, "audio/vorbis"
    else:
        rate, headers, kind = 48000, 2, "audio/opus"
    message = ("Content-Type: %s\r\n" % kind).encode()
    return struct.pack("<8sIIIqqqIB3x", b"fisbone\0", 44, serial, headers, rate, 1, 0, 0,
                       0) + message


def main():
    source, target = sys.argv[1:3]
    listed = [p for _, _, p in pages(open(source, "rb").read())]
    serial = struct.unpack_from("<I", listed[0], 14)[0]
    fishead = struct.pack("<8sHHqqqq20s", b"fishead\0", 3, 0, 0, 1000, 0, 1000, b"")
    with open(target, "wb") as out:
        out.write(page(0x02, SKELETON_SERIAL, 0, fishead))
        out.write(listed[0])
        out.write(page(0, SKELETON_SERIAL, 1, fisbone(serial, listed[0])))
        out.write(page(0x04, SKELETON_SERIAL, 2, b""))
        for p in listed[1:]:
            out.write(p)


if __name__ == "__main__":
    main()
