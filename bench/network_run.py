#!/usr/bin/env python3
"""Runs one player for a fixed time with SDL's disk driver writing what it plays to FILE,
and prints when its sound device opened (seconds after start), so the first sound in the
file can be placed on the same clock for every player, and the CPU seconds (user+sys) it
used.

Usage: network_run.py SECONDS FILE [OUT] -- COMMAND ARGS...
(OUT, when given, receives the player's standard output.)
"""
import os
import resource
import subprocess
import sys
import time

import players


def main():
    seconds = float(sys.argv[1])
    path = sys.argv[2]
    split = sys.argv.index("--")
    command = sys.argv[split + 1:]
    out = open(sys.argv[3], "wb") if split > 3 else subprocess.DEVNULL
    if os.path.exists(path):
        os.remove(path)
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=path)
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=out,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    opened = None
    while time.monotonic() < start + seconds and proc.poll() is None:
        if opened is None and os.path.exists(path):
            opened = time.monotonic() - start
        time.sleep(0.01)
    players.stop(proc)
    # The player is the only child this script had, and it has been waited for.
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    print("%.3f %.2f" % (opened if opened is not None else -1, used.ru_utime + used.ru_stime))


if __name__ == "__main__":
    main()
