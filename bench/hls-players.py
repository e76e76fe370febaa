#!/usr/bin/env python3
"""velora-play beside mpv on HLS as ffmpeg 5.1's muxers write it, behind nginx: the rows of
the real-server table (tests/audio/realserver: live TS, ended, a master with two variants,
fMP4, AES-128, an encoder restart marked by a discontinuity, packed ADTS segments whose
ID3 tags hold ";" and a title longer than a title may be) and these:

  ended 6x4s   an ended playlist of six 4 s segments (ffmpeg's -hls_playlist_type vod)
  server down  a live playlist whose server (nginx) dies 3 s after the first sound and
               comes back 6 s later: the stream goes on from the segment after the last
               one played, by its media sequence number (none asked twice, none skipped)

Each player runs on a set of producers of its own so request counts never mix. Each run
goes through SDL's disk driver (bench/network_run.py) and velora-sound-check; the figures
per row and player:

  first   seconds from exec to the first sound
  heard   seconds of sound
  gaps    silences between the first and the last sound (and the longest)
  ended   whether the player ended a second or more before its time limit (an ended
          playlist should)
  asked   playlist requests, all requests, the most any other file was asked, segments
          skipped between the first and the last one asked, error answers
  log     velora-play only: the decoder's complaints (FAAD2's "Bitstream value not
          allowed" and the like) and the titles reported (with --titles, in full)

Usage: bench/hls-players.py [build-dir] [--titles]   (ROWS=REGEX picks rows; LOGS=DIR keeps
what each player printed, velora-play's log included, as DIR/ROW-PLAYER.txt)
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
from real_producers_test import Row, asked, hls_rows  # noqa: E402

def bench_rows(p):
    p.hls("ended24", 550, 44100, live=False, seconds=24, extra=["-hls_time", "4"])
    p.hls("down", 440, 44100, live=True)  # ended with the producers
    p.wait_segments("down/index.m3u8", 4)

    def server_down(sounding):
        sounding.wait()
        time.sleep(3)
        p.stop_nginx()
        time.sleep(6)
        p.start_nginx()
    url = p.http_url
    return [
        Row("hls ended 6x4s", url("ended24/index.m3u8"), 35, (550, 550)),
        Row("hls server down", url("down/index.m3u8"), 20, (440, 440), during=server_down),
    ]


def run(row, player, build, folder):
    raw = os.path.join(folder, "run.raw")
    log = os.path.join(folder, "run.log")
    if player == "velora":
        command = ["sh", "-c", 'exec "$0" "$@" 2>&1',
                   os.path.join(build, "tools/velora-play/velora-play"), row.url,
                   "--seconds", str(row.seconds)]
    else:
        command = ["mpv", "--no-config", "--ao=sdl", "--audio-format=float",
                   "--audio-samplerate=44100", "--audio-channels=stereo", "--no-video",
                   "--length=%g" % row.seconds, row.url]
    side = None
    if row.during:  # the encoder restart or the server's outage, about 1 s after the start
        sounding = threading.Event()
        side = threading.Thread(target=row.during, args=(sounding,))
        side.start()
        threading.Timer(1.0, sounding.set).start()
    started = time.monotonic()
    timing = subprocess.run([os.path.join(HERE, "network_run.py"), str(row.seconds + 5), raw,
                             log, "--"] + command, capture_output=True, text=True,
                            env=dict(os.environ, VELORA_AUDIO_LOG="1")).stdout.split()
    took = time.monotonic() - started
    if side:
        side.join()
    figures = dict(kv.split("=") for kv in subprocess.run(
        [os.path.join(build, "sim/velora-sound-check"), raw], capture_output=True,
        text=True).stdout.split())
    opened, first = float(timing[0]), float(figures.get("first_sound", -1))
    text = open(log, "rb").read().decode("utf-8", errors="replace")
    if os.environ.get("LOGS"):
        with open(os.path.join(os.environ["LOGS"], "%s-%s.txt" % (
                re.sub(r"\W+", "-", row.name), player)), "w") as kept:
            kept.write(text)
    titles = re.findall(r"heard: (.*)", text)
    return {
        "first": opened + first if first >= 0 and opened >= 0 else -1,
        "heard": float(figures.get("seconds", 0)) - float(figures.get("silence", 0)) - max(
            first, 0),
        "gaps": "%s (%s s)" % (figures.get("gaps", "?"), figures.get("longest_gap", "?")),
        # Both players stop at their time limit by themselves: well before it is an end.
        "ended": took < row.seconds - 1,
        "complaints": re.findall(r"\] (faad2: (?!the stream changes).*)", text),
        "titles": titles,
    }


def requests(p, folder):
    """(playlist requests, all requests, most asks of one other file, segments skipped
    between the first and the last asked, error answers) under /FOLDER/."""
    counts = asked(p, folder)
    playlists = sum(len(s) for n, s in counts.items() if n.endswith(".m3u8"))
    others = max([len(s) for n, s in counts.items() if not n.endswith(".m3u8")], default=0)
    variants = {}  # each variant's folder: its segment numbers
    for name in counts:
        m = re.fullmatch(r"(.*)seg(\d+)\.\w+", name)
        if m:
            variants.setdefault(m.group(1), []).append(int(m.group(2)))
    skipped = sum(max(n) - min(n) + 1 - len(n) for n in variants.values())
    errors = sum(1 for s in counts.values() for x in s if not x.startswith("2"))
    return playlists, sum(len(s) for s in counts.values()), others, skipped, errors


def title_note(titles, full):
    """The titles reported; of one longer than 80 bytes its start, its end, its length and
    whether it is valid UTF-8 (a cut inside a letter is not)."""
    notes = []
    for t in titles:
        if len(t.encode()) <= 80 or full:
            notes.append(repr(t))
            continue
        raw = t.encode()
        notes.append("%r...%r (%d bytes, %s)" % (t[:16], t[-3:], len(raw), "valid UTF-8"
                                                  if "\ufffd" not in t else "BROKEN UTF-8"))
    return "; ".join(notes) if notes else "none"


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    full = "--titles" in sys.argv
    build = os.path.abspath(args[0] if args else os.path.join(HERE, "..", "build", "default"))
    only = re.compile(os.environ.get("ROWS", ""))
    print("%-18s %-7s %6s %6s %-12s %-5s %s" % ("row", "player", "first", "heard", "gaps",
                                               "ended", "asked / log"))
    notes = []
    for player in ("velora", "mpv"):
        with Producers() as p:
            p.start_nginx()
            for row in [r for r in hls_rows(p) + bench_rows(p) if only.search(r.name)]:
                folder = row.url.split("/")[3]
                f = run(row, player, build, p.dir)
                time.sleep(1)  # nginx logs a dropped transfer when it notices
                playlists, total, others, skipped, errors = requests(p, folder)
                print("%-18s %-7s %6.2f %6.2f %-12s %-5s %d playlists of %d requests, files "
                      "at most %dx, %d skipped, %d errors" % (
                          row.name, player, f["first"], f["heard"], f["gaps"],
                          "yes" if f["ended"] else "no", playlists, total, others, skipped,
                          errors), flush=True)
                if player == "velora":
                    notes.append("  %-18s %d decoder complaints%s; titles: %s" % (
                        row.name, len(f["complaints"]),
                        " (%s)" % f["complaints"][0] if f["complaints"] else "",
                        title_note(f["titles"], full)))
    print("\n".join(["velora-play's log:"] + notes))


if __name__ == "__main__":
    main()
