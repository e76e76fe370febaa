#!/usr/bin/env python3
"""The running program paused and sent back through the desktop's media controls, its
sound checked from outside. velora-sim's sweep (an 8 s loop in which no two moments sound
alike: a time code) plays as the last station; after it has played a while, `playerctl
pause`, a wait, `playerctl play`, later `playerctl position 30-`. The program writes its
sound through SDL's `disk` driver into a FIFO read here (the device sleeps through the
pause and writes on when it wakes), and velora-sound-check follows it through the loop:
each place the sweep did not go on as it played is a jump (frames > 0: missing, < 0:
heard twice).

Usage: pause_playerctl.py PROGRAM SIM SOUND_CHECK [PAUSE_SECONDS]   (default 20)
Prints the figures; exits 1 when the pause lost or repeated more than 25 ms or the step
back did not repeat 30 s to 25 ms. Run it under dbus-run-session
(bench/pause-playerctl.sh does).
"""
import os
import random
import subprocess
import sys
import tempfile
import threading
import time

import program_run

RATE = 44100
LOOP = 306 * 1152  # frames in one period of the sweep
MOST = RATE * 25 // 1000


def playerctl(*args):
    r = subprocess.run(["playerctl", "-p", "dirazvelora"] + list(args), capture_output=True,
                       text=True)
    return r.stdout.strip() if r.returncode == 0 else "(%s)" % r.stderr.strip()


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__, file=sys.stderr)
        return 2
    program, sim, sound_check = sys.argv[1:4]
    pause = float(sys.argv[4]) if len(sys.argv) == 5 else 20.0
    port = 19000 + random.randrange(2000)
    display = ":%d" % (200 + random.randrange(300))
    procs = []
    sound = bytearray()
    with tempfile.TemporaryDirectory() as work:
        try:
            sim_args = [sim, "--port", str(port), "--station",
                        "Sweep=http://127.0.0.1:%d/stream/chirp" % port]
            # The sweep is the directory's last station, after velora-sim's three demo ones
            # and its six of playlists, Ogg and HLS.
            env, fifo, exe = program_run.start(procs, work, program, sim_args, port, display,
                                               9, "pause")
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            done = threading.Event()

            def read():
                # A writer that closes (the device asleep) leaves the FIFO at its end until
                # the next one opens it.
                while not done.is_set():
                    try:
                        chunk = os.read(reader, 1 << 16)
                    except BlockingIOError:
                        chunk = b""
                    if chunk:
                        sound.extend(chunk)
                    else:
                        time.sleep(0.005)
            thread = threading.Thread(target=read)
            thread.start()
            player = program_run.launch(procs, exe, env, os.environ.get("PAUSE_LOG", os.devnull))
            start = time.monotonic()
            while len(sound) < RATE * 8 and time.monotonic() - start < 30:
                time.sleep(0.1)
            if len(sound) < RATE * 8:
                print("no sound within 30 s")
                return 1
            steps = []

            def step(*args):
                steps.append("%6.1f s playerctl %s -> %s; status %s, position %s" % (
                    time.monotonic() - start, " ".join(args), playerctl(*args),
                    playerctl("status"), playerctl("position")))
            time.sleep(6)
            step("pause")
            time.sleep(pause)
            step("play")
            time.sleep(max(34 - 6, 8))  # more than 30 s heard before going back
            step("position", "30-")
            time.sleep(6)
            step("position")
            alive = player.poll() is None
        finally:
            program_run.stop(procs)
            if "done" in locals():
                done.set()
                thread.join()
        raw = os.path.join(work, "played.raw")
        with open(raw, "wb") as f:
            f.write(sound)
        figures = dict(kv.split("=", 1) for kv in subprocess.run(
            [sound_check, raw, "--sweep"], capture_output=True, text=True,
            check=True).stdout.split())
    for line in steps:
        print(line)
    jumps = [tuple(int(x) for x in j.split(":")) for j in figures["each"].split(",") if j]
    print("sound: first %s s, %s gaps (longest %s s), clicks %s, %s s written" % (
        figures["first_sound"], figures["gaps"], figures["longest_gap"], figures["clicks"],
        figures["seconds"]))
    print("jumps (output frame: loop frames, > 0 missing, < 0 heard twice): %s" % (
        ", ".join("%d: %+d" % j for j in jumps) or "none"))
    problems = []
    if not alive:
        problems.append("the program ended early")
    large = [j for j in jumps if abs(j[1]) > MOST]
    small = sum(f for _, f in jumps if abs(f) <= MOST)
    if abs(small) > MOST:
        problems.append("%d frames lost or repeated besides the step back" % small)
    if len(large) != 1:
        problems.append("%d large jumps, want the step back alone" % len(large))
    else:
        error = (large[0][1] + 30 * RATE) % LOOP
        error = error - LOOP if error > LOOP // 2 else error
        print("step back: %.1f ms less than 30 s heard again (seen modulo the 8 s loop)"
              % (error * 1000 / RATE))
        if abs(error) > MOST:
            problems.append("the step back was %.1f ms off 30 s" % (error * 1000 / RATE))
    print("pause %g s: %+d frames (%.1f ms) moved across it" % (pause, small,
                                                              small * 1000 / RATE))
    for p in problems:
        print("PROBLEM: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
