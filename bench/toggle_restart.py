#!/usr/bin/env python3
"""Stop and start by the keyboard, measured from outside: the program plays the demo's
Pop station (its cover found through the image search) against velora-sim; once it
sounds, Space on the focused play button stops it, 1.2 s later Space starts it again, and
the seconds from that press to the first audible sample written through SDL's `disk`
driver are the figure (null when nothing was heard within 4.5 s). Five times.

Usage: toggle_restart.py PROGRAM SIM SEARCH [PRESSES]
  PROGRAM  the diraz-velora executable to measure
  SIM      the velora-sim executable
  SEARCH   0 (a working image search), a delay in seconds, or "never"
  PRESSES  how many stop/start pairs (default 5)
Prints one JSON object.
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

LIMIT = 4.5  # seconds a start may take before it counts as never sounding
AUDIBLE = 1e-3


class Sound:
    """The samples the program writes to a FIFO: 32-bit float stereo."""

    def __init__(self, fifo):
        self.fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.pending = b""

    def audible_within(self, seconds):
        """Reads for up to `seconds`; the time of the first audible chunk, or None."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.01)
            if not ready:
                continue
            try:
                chunk = os.read(self.fd, 1 << 16)
            except BlockingIOError:
                continue
            if not chunk:
                time.sleep(0.005)
                continue
            data = self.pending + chunk
            usable = len(data) - len(data) % 4
            self.pending = data[usable:]
            samples = struct.unpack(f"<{usable // 4}f", data[:usable])
            if max((abs(s) for s in samples), default=0.0) > AUDIBLE:
                return time.monotonic()
        return None

    def drain(self, seconds):
        """Keeps the writer going for `seconds` without looking at what it wrote."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.01)
            if ready:
                try:
                    os.read(self.fd, 1 << 16)
                except BlockingIOError:
                    pass


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True)


def main():
    program, sim, search = sys.argv[1:4]
    presses = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    port = 21000 + random.randrange(2000)
    display = f":{500 + random.randrange(300)}"
    procs = []
    result = {"search": search, "starts_s": [], "first_sound_s": None}
    with tempfile.TemporaryDirectory() as work:
        try:
            sim_args = [sim, "--port", str(port)]
            if search != "0":
                sim_args += ["--image-search-delay", search]
            # Pop: its covers come through the image search.
            env, fifo, exe = program_run.start(procs, work, program, sim_args, port, display,
                                               0, "tggl")
            sound = Sound(fifo)
            start = time.monotonic()
            program_run.launch(procs, exe, env)
            first = sound.audible_within(30)
            if first is None:
                raise SystemExit("the program never sounded")
            result["first_sound_s"] = round(first - start, 2)
            sound.drain(3)  # the advert, then the live stream fading in
            window = ""
            while not window and time.monotonic() < start + 40:
                window = xdotool(env, "search", "--onlyvisible", "--name", ".").stdout.split()
                window = window[0] if window else ""
            # No window manager: the window takes the keyboard by being given the focus; the
            # play button has the focus inside it from the start.
            xdotool(env, "windowfocus", "--sync", window)
            for _ in range(presses):
                xdotool(env, "key", "space")  # stop
                sound.drain(1.2)
                pressed = time.monotonic()
                xdotool(env, "key", "space")  # start
                heard = sound.audible_within(LIMIT)
                result["starts_s"].append(None if heard is None else round(heard - pressed, 2))
                sound.drain(max(0.0, pressed + LIMIT - time.monotonic()) + 1.0)
        finally:
            program_run.stop(procs)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
