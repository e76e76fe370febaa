#!/usr/bin/env python3
"""Times the whole program from exec to the end of its window's first paint (every control
drawn into the window's buffer, the pictures included), through a preloaded probe
(first_paint_probe.cpp), and prints the seconds (or "none" when no paint came within the
time-out).

Usage: first_paint.py PROBE TIMEOUT -- COMMAND ARGS...   (extra environment is inherited)
"""
import os
import select
import signal
import subprocess
import sys
import tempfile
import time


def main():
    probe, timeout = sys.argv[1], float(sys.argv[2])
    command = sys.argv[sys.argv.index("--") + 1:]
    with tempfile.TemporaryDirectory() as folder:
        fifo = os.path.join(folder, "paint")
        os.mkfifo(fifo)
        env = dict(os.environ, LD_PRELOAD=os.path.abspath(probe), FIRST_PAINT_FIFO=fifo)
        # Opened before the program starts, so its non-blocking open finds a reader.
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        start = time.monotonic()
        proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        painted = None
        try:
            while painted is None and time.monotonic() < start + timeout \
                    and proc.poll() is None:
                ready, _, _ = select.select([reader], [], [], 0.01)
                if ready and os.read(reader, 1):
                    painted = time.monotonic() - start
        finally:
            os.close(reader)
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            proc.wait()
    print("none" if painted is None else "%.3f" % painted)


if __name__ == "__main__":
    main()
