#!/usr/bin/env python3
"""One run of the program against velora-sim with the image search slowed, measured from
outside: when the window maps (Xvfb), the sound it writes through SDL's `disk` driver
(first sound, how long the fade-in takes to reach its level, the silences), and the titles
the desktop's media controls show (playerctl, on a private session bus).

Usage: slow_cover.py PROGRAM SIM SEARCH SECONDS [TITLE_SECONDS] [STATION_QUERY]
  PROGRAM        the diraz-velora executable to measure
  SIM            the velora-sim executable
  SEARCH         0 (a working image search), a delay in seconds, or "never"
  SECONDS        how long the program runs
  TITLE_SECONDS  the stations' title period (default 20)
  STATION_QUERY  impairment of the measured station's mount, e.g. "drop=25&away=15"
Prints one JSON object. Run it under dbus-run-session (bench/slow-cover.sh does).
"""
import json
import os
import random
import select
import struct
import subprocess
import sys
import tempfile
import time

import program_run


def main():
    program, sim, search, seconds = sys.argv[1:5]
    title_seconds = sys.argv[5] if len(sys.argv) > 5 else "20"
    query = sys.argv[6] if len(sys.argv) > 6 else ""
    seconds = float(seconds)
    port = 19000 + random.randrange(2000)
    display = f":{200 + random.randrange(300)}"
    procs = []
    with tempfile.TemporaryDirectory() as work:
        try:
            sim_args = [sim, "--port", str(port), "--title-seconds", title_seconds,
                        "--station", f"Measured=http://127.0.0.1:{port}/stream/pop?{query}&run={port}"]
            if search != "0":
                sim_args += ["--image-search-delay", search]
            # The measured station is the last of the directory: the three demo ones first.
            env, fifo, exe = program_run.start(procs, work, program, sim_args, port, display,
                                               3, "slow")
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            start = time.monotonic()
            player = program_run.launch(procs, exe, env,
                                        os.environ.get("SLOW_COVER_LOG", os.devnull))
            shown_at = None
            titles = []  # (seconds, title) as the media controls show them
            levels = []  # (seconds, peak of the chunk)
            pending = b""
            next_poll = start
            end = start + seconds
            while time.monotonic() < end and player.poll() is None:
                now = time.monotonic()
                if now >= next_poll:
                    next_poll = now + 0.1
                    if shown_at is None:
                        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                            "."], env=env, capture_output=True, text=True)
                        if r.stdout.strip():
                            shown_at = now - start
                    r = subprocess.run(["playerctl", "-p", "dirazvelora", "metadata", "title"],
                                       capture_output=True, text=True)
                    title = r.stdout.strip() if r.returncode == 0 else ""
                    if title and (not titles or titles[-1][1] != title):
                        titles.append((round(now - start, 2), title))
                ready, _, _ = select.select([reader], [], [], 0.01)
                if not ready:
                    continue
                try:
                    chunk = os.read(reader, 1 << 16)
                except BlockingIOError:
                    continue
                if not chunk:
                    time.sleep(0.005)
                    continue
                data = pending + chunk
                usable = len(data) - len(data) % 4
                pending = data[usable:]
                samples = struct.unpack(f"<{usable // 4}f", data[:usable])
                levels.append((time.monotonic() - start, max((abs(s) for s in samples),
                                                              default=0.0)))
        finally:
            program_run.stop(procs)

    # The sound: first sound, the fade to the steady level, silences of 0.5 s or more.
    audible = [(t, v) for t, v in levels if v > 1e-3]
    result = {"search": search, "query": query, "title_seconds": float(title_seconds),
              "window_shown_s": None if shown_at is None else round(shown_at, 2),
              "first_sound_s": None, "fade_s": None, "silences": [], "titles": titles}
    if audible:
        first = audible[0][0]
        result["first_sound_s"] = round(first, 2)
        steady = sorted(v for t, v in audible if first + 3 < t < first + 8) or [audible[-1][1]]
        level = steady[len(steady) // 2]
        reached = next((t for t, v in audible if v >= 0.97 * level), None)
        result["fade_s"] = None if reached is None else round(reached - first, 2)
        quiet_from = None
        previous = first
        for t, v in levels:
            if t < first:
                continue
            # No sound written at all for a while (the output idles) is silence too.
            if quiet_from is None and t - previous >= 0.5:
                result["silences"].append([round(previous, 1), round(t, 1)])
            previous = t
            if v <= 1e-3 and quiet_from is None:
                quiet_from = t
            elif v > 1e-3 and quiet_from is not None:
                if t - quiet_from >= 0.5:
                    result["silences"].append([round(quiet_from, 1), round(t, 1)])
                quiet_from = None
        if quiet_from is not None and levels[-1][0] - quiet_from >= 0.5:
            result["silences"].append([round(quiet_from, 1), None])
    print(json.dumps(result))


if __name__ == "__main__":
    main()
