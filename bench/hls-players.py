#!/usr/bin/env python3
"""velora-play beside mpv on HLS as ffmpeg 5.1's muxer writes it, behind nginx: the rows of
the real-server table (tests/audio/realserver: live TS, ended, a master with two variants,
fMP4, AES-128, an encoder restart marked by a discontinuity), each player on a set of
producers of its own so request counts never mix. Each run goes through SDL's disk driver
(bench/network_run.py) and velora-sound-check; the figures per row and player:

  first   seconds from exec to the first sound
  heard   seconds of sound
  gaps    silences between the first and the last sound (and the longest)
  ended   whether the player ended a second or more before its time limit (an ended
          playlist should)
  asked   playlist requests; the most any other file was asked; error answers

Usage: bench/hls-players.py [build-dir]   (ROWS=REGEX picks rows)
"""
import os
import re
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "audio", "realserver"))
from producers import Producers  # noqa: E402
from real_producers_test import asked, hls_rows  # noqa: E402


def run(row, player, build, folder):
    raw = os.path.join(folder, "run.raw")
    if player == "velora":
        command = [os.path.join(build, "tools/velora-play/velora-play"), row.url,
                   "--seconds", str(row.seconds)]
    else:
        command = ["mpv", "--no-config", "--ao=sdl", "--audio-format=float",
                   "--audio-samplerate=44100", "--audio-channels=stereo", "--no-video",
                   "--length=%g" % row.seconds, row.url]
    side = None
    if row.during:  # the encoder restart, about a second after the player starts
        sounding = threading.Event()
        side = threading.Thread(target=row.during, args=(sounding,))
        side.start()
        threading.Timer(1.0, sounding.set).start()
    started = time.monotonic()
    timing = subprocess.run([os.path.join(HERE, "network_run.py"), str(row.seconds + 5), raw,
                             "--"] + command, capture_output=True, text=True).stdout.split()
    took = time.monotonic() - started
    if side:
        side.join()
    figures = dict(kv.split("=") for kv in subprocess.run(
        [os.path.join(build, "sim/velora-sound-check"), raw], capture_output=True,
        text=True).stdout.split())
    opened, first = float(timing[0]), float(figures.get("first_sound", -1))
    return {
        "first": opened + first if first >= 0 and opened >= 0 else -1,
        "heard": float(figures.get("seconds", 0)) - float(figures.get("silence", 0)) - max(
            first, 0),
        "gaps": "%s (%s s)" % (figures.get("gaps", "?"), figures.get("longest_gap", "?")),
        # Both players stop at their time limit by themselves: well before it is an end.
        "ended": took < row.seconds - 1,
    }


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                            os.path.join(HERE, "..", "build", "default"))
    only = re.compile(os.environ.get("ROWS", ""))
    print("%-18s %-7s %6s %6s %-12s %-5s %s" % ("row", "player", "first", "heard", "gaps",
                                               "ended", "asked"))
    for player in ("velora", "mpv"):
        with Producers() as p:
            p.start_nginx()
            for row in [r for r in hls_rows(p) if only.search(r.name)]:
                folder = row.url.split("/")[3]
                f = run(row, player, build, p.dir)
                time.sleep(1)  # nginx logs a dropped transfer when it notices
                counts = asked(p, folder)
                playlists = sum(len(s) for n, s in counts.items() if n.endswith(".m3u8"))
                others = max([len(s) for n, s in counts.items() if not n.endswith(".m3u8")],
                             default=0)
                errors = sum(1 for s in counts.values() for x in s if not x.startswith("2"))
                print("%-18s %-7s %6.2f %6.2f %-12s %-5s %d playlists, files at most %dx, "
                      "%d errors" % (row.name, player, f["first"], f["heard"], f["gaps"],
                                     "yes" if f["ended"] else "no", playlists, others, errors),
                      flush=True)


if __name__ == "__main__":
    main()
