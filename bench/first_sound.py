#!/usr/bin/env python3
"""Times one player from exec to the first non-silent sample it writes through SDL's
`disk` driver, and prints the seconds (or "none" when nothing audible came within the
time-out).

The driver writes to a FIFO that we read: the moment the first non-zero byte arrives is
when the player handed its first audible buffer to the device. Zero bytes are silence in
every sample format SDL writes, so the player's own format does not matter.

With FIRST_SOUND_TRACE=FILE the player's standard error goes to FILE, each line behind
the seconds from exec to its arrival, and the first sound is the file's last line: one
run's log (VELORA_AUDIO_LOG=1, QT_LOGGING_RULES='velora.*=true') on one clock with the
sound.

Usage: first_sound.py TIMEOUT -- COMMAND ARGS...   (extra environment is inherited)
"""
import os
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time


def trace(stream, start, path):
    """Copies `stream` line by line to `path`, each behind its arrival time."""
    with open(path, "w") as out:
        for line in iter(stream.readline, b""):
            out.write("%8.3f %s\n" % (time.monotonic() - start,
                                      line.decode(errors="replace").rstrip()))
            out.flush()


def main():
    timeout = float(sys.argv[1])
    command = sys.argv[sys.argv.index("--") + 1:]
    with tempfile.TemporaryDirectory() as folder:
        fifo = os.path.join(folder, "audio.raw")
        os.mkfifo(fifo)
        env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=fifo)
        # Opened before the player starts, so the player's open never blocks on us.
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        trace_path = os.environ.get("FIRST_SOUND_TRACE")
        start = time.monotonic()
        proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE if trace_path else subprocess.DEVNULL,
                                start_new_session=True)
        tracer = None
        if trace_path:
            tracer = threading.Thread(target=trace, args=(proc.stderr, start, trace_path))
            tracer.start()
        first = None
        deadline = start + timeout
        try:
            while first is None and time.monotonic() < deadline and proc.poll() is None:
                ready, _, _ = select.select([reader], [], [], 0.01)
                if not ready:
                    continue
                try:
                    chunk = os.read(reader, 1 << 16)
                except BlockingIOError:
                    continue
                if not chunk:
                    time.sleep(0.005)  # no writer yet
                    continue
                if any(chunk):
                    first = time.monotonic() - start
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGTERM)
            # Keep draining so a player blocked on a full FIFO can see the signal.
            end = time.monotonic() + 5
            while proc.poll() is None and time.monotonic() < end:
                try:
                    os.read(reader, 1 << 16)
                except BlockingIOError:
                    pass
                time.sleep(0.01)
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
            os.close(reader)
            if tracer:
                tracer.join()
    if trace_path:
        with open(trace_path, "a") as out:
            out.write("%8s first sound\n" % ("none" if first is None else "%.3f" % first))
    print("none" if first is None else f"{first:.3f}")


if __name__ == "__main__":
    main()
