#!/usr/bin/env python3
"""Pausing and going back on a real Icecast 2 mount. ffmpeg encodes the simulator's sweep
(an 8 s loop in which no two moments sound alike: a time code) as live MP3 and ADTS AAC,
and the mount's title changes every 2 s ("Part N"). velora-play keeps a time-shift store
and pauses or goes back; what it plays is read through a FIFO (SDL's disk driver starts
its file afresh each time the sleeping device wakes), and velora-sound-check follows it
through the loop:

- a pause of 20 s: nothing lost or heard twice beyond 25 ms, no title while paused, every
  title once and in order;
- going back 30 s: one jump of exactly 30 s back (to 25 ms; seen modulo the loop, the
  engine's own figure tells the whole seconds), and the title of 30 s earlier at once.

Usage: time_shift_test.py VELORA_PLAY SOUND_CHECK [PAUSE_SECONDS]   (default 20)
Environment: VELORA_REALSERVER_ROWS=REGEX runs only the rows whose name matches;
VELORA_REALSERVER_KEEP=FOLDER keeps each row's velora-play output (the engine's log too),
its sound check and the sound it played there.
"""
import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from producers import PASSWORD, ProducerError, Producers, find_program  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SWEEP = os.path.join(HERE, "..", "..", "..", "sim", "fixtures", "chirp_128k.mp3")
RATE = 44100
LOOP = 306 * 1152  # frames in one period of the sweep
MOST = RATE * 25 // 1000  # frames lost or repeated that pass for none
TITLE_SECONDS = 2


def sweep_loop(folder):
    """One period of the sweep as stereo float PCM: the middle of three decoded copies, so
    that it joins itself without a seam when looped."""
    with open(SWEEP, "rb") as f:
        mp3 = f.read()
    pcm = subprocess.run([find_program("ffmpeg"), "-nostdin", "-loglevel", "error", "-f", "mp3",
                          "-i", "pipe:", "-f", "f32le", "-ac", "2", "-ar", str(RATE), "pipe:"],
                         input=mp3 * 3, capture_output=True, check=True).stdout
    frame = 8
    path = os.path.join(folder, "sweep.f32")
    with open(path, "wb") as f:
        f.write(pcm[LOOP * frame:2 * LOOP * frame])
    return path


def source(p, mount, loop, codec):
    options = {"mp3": ["-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"],
               "aac": ["-c:a", "aac", "-b:a", "128k", "-f", "adts"]}[codec]
    content = {"mp3": "audio/mpeg", "aac": "audio/aac"}[codec]
    return p.start([find_program("ffmpeg"), "-nostdin", "-loglevel", "error", "-re",
                    "-stream_loop", "-1", "-f", "f32le", "-ar", str(RATE), "-ac", "2", "-i", loop]
                   + options + ["-content_type", content, "icecast://source:%s@127.0.0.1:%d/%s"
                                % (PASSWORD, p.icecast_port, mount)],
                   "source-%s.log" % mount)


def titles_every(p, mounts, stop):
    """Sets "Part N" on every mount each TITLE_SECONDS until STOP."""
    n = 1
    while not stop.is_set():
        for m in mounts:
            try:
                p.set_title(m, "Part %d" % n)
            except ProducerError:
                pass
        n += 1
        stop.wait(TITLE_SECONDS)


class Capture:
    """What velora-play writes to SDL's disk driver, read from a FIFO each time the device
    opens it, joined in order."""

    def __init__(self, path):
        self.path = path
        os.mkfifo(path)
        self.data = bytearray()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._read)
        self._thread.start()

    def _read(self):
        while not self._stop.is_set():
            with open(self.path, "rb") as f:
                while True:
                    chunk = f.read(1 << 16)
                    if not chunk:
                        break
                    self.data += chunk

    def close(self):
        self._stop.set()
        while self._thread.is_alive():  # a reader waiting for a writer is let go
            try:
                os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
            self._thread.join(0.1)


def play(name, url, arguments, seconds, velora_play, sound_check, folder):
    """Plays URL; returns (velora-play's output, velora-sound-check's figures)."""
    base = os.path.join(folder, re.sub(r"\W+", "-", name))
    capture = Capture(base + ".fifo")
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=capture.path,
               VELORA_AUDIO_LOG="1")
    command = [velora_play, url, "--seconds", str(seconds), "--store", base + ".store"] + arguments
    try:
        run = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True, timeout=seconds + 30)
        out = run.stdout
        if run.returncode != 0:
            out += "\n(velora-play exited with status %d)" % run.returncode
    except subprocess.TimeoutExpired as e:
        out = e.stdout if isinstance(e.stdout, str) else (e.stdout or b"").decode(errors="replace")
        out += "\n(velora-play did not stop)"
    capture.close()
    with open(base + ".raw", "wb") as f:
        f.write(capture.data)
    figures = dict(kv.split("=", 1) for kv in subprocess.run(
        [sound_check, base + ".raw", "--sweep"], capture_output=True, text=True,
        check=True).stdout.split())
    keep = os.environ.get("VELORA_REALSERVER_KEEP")
    if keep:
        with open(os.path.join(keep, os.path.basename(base) + ".log"), "w") as f:
            f.write(out + "\nsound check: %s\n" % figures)
        shutil.copy(base + ".raw", keep)
    return out, figures


def jumps(figures):
    each = figures.get("each", "")
    return [tuple(int(x) for x in j.split(":")) for j in each.split(",") if j]


def parts(text):
    """(seconds since the start, N) of every "Part N" heard, in order."""
    return [(float(t), int(n)) for t, n in re.findall(r"\[\s*([\d.]+) s\] heard: .*?Part (\d+)",
                                                      text)]


def step(text, what):
    """(seconds since the start, heard, live) of the step WHAT."""
    m = re.search(r"\[\s*([\d.]+) s\] %s: heard ([\d.]+) s, live ([\d.]+) s" % what, text)
    return tuple(float(x) for x in m.groups()) if m else None


def check_in_order(heard, problems):
    numbers = [n for _, n in heard]
    if len(numbers) < 2:
        problems.append("only %d titles heard" % len(numbers))
    for a, b in zip(numbers, numbers[1:]):
        if b != a + 1:
            problems.append("title Part %d heard after Part %d" % (b, a))


def pause_row(text, figures, pause, problems):
    paused, resumed = step(text, "paused"), step(text, "resumed")
    if not paused or not resumed:
        return problems.append("no pause and resume:\n" + text[-2000:])
    if abs(resumed[1] - paused[1]) > 0.05:
        problems.append("heard %.3f s at the pause, %.3f s at the resume" % (paused[1],
                                                                             resumed[1]))
    if resumed[2] - paused[2] < pause - 2:
        problems.append("%.1f s received while paused %g s" % (resumed[2] - paused[2], pause))
    moved = 0
    for at, frames in jumps(figures):
        moved += frames
        if abs(frames) > MOST:
            problems.append("%d frames %s at output frame %d" % (
                abs(frames), "missing" if frames > 0 else "heard twice", at))
    if abs(moved) > MOST:
        problems.append("%d frames moved in all" % moved)
    heard = parts(text)
    during = [n for t, n in heard if paused[0] < t < resumed[0]]
    if during:
        problems.append("titles heard while paused: %s" % during)
    check_in_order(heard, problems)
    # Titles follow the programme heard, not what arrives: as far apart as the source set
    # them (each lands on the next ICY block, up to 1 s on), the pause left out.
    for (a, _), (b, n) in zip(heard, heard[1:]):
        apart = b - a - (resumed[0] - paused[0] if a < paused[0] < b else 0)
        if not TITLE_SECONDS - 1 <= apart <= TITLE_SECONDS + 1:
            problems.append("Part %d heard %.2f s of programme after the one before" % (n, apart))
    return "moved %d frames (%.1f ms) in %d jumps, %d titles" % (
        moved, moved * 1000 / RATE, len(jumps(figures)), len(heard))


def back_row(text, figures, back, problems):
    went = step(text, "went back")
    if not went:
        return problems.append("no step back:\n" + text[-2000:])
    found = jumps(figures)
    # The seek is the one large jump; seen modulo the loop as what back seconds are.
    want = -back * RATE
    large = [(at, f) for at, f in found if abs(f) > MOST]
    if len(large) != 1:
        return problems.append("%d large jumps, want one: %s" % (len(large), large))
    # Signed: > 0 when less than `back` was heard again.
    error = (large[0][1] - want) % LOOP
    error = error - LOOP if error > LOOP // 2 else error
    if abs(error) > MOST:
        problems.append("went back by %d frames modulo the loop, %.1f ms off %g s" % (
            large[0][1], error * 1000 / RATE, back))
    others = sum(f for at, f in found if abs(f) <= MOST)
    if abs(others) > MOST:
        problems.append("%d frames moved besides the seek" % others)
    heard = parts(text)
    before = [n for t, n in heard if t < went[0]]
    after = [n for t, n in heard if t >= went[0]]
    if not before or not after:
        problems.append("titles before %s and after %s the step back" % (before, after))
    elif not back / TITLE_SECONDS - 1 <= before[-1] - after[0] <= back / TITLE_SECONDS + 1:
        problems.append("Part %d heard after going back %g s from Part %d" % (
            after[0], back, before[-1]))
    else:
        check_in_order([(t, n) for t, n in heard if t >= went[0]], problems)
    return "heard %.1f ms less than %g s again, titles %d → %d" % (
        error * 1000 / RATE, back, before[-1] if before else -1, after[0] if after else -1)


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    velora_play, sound_check = sys.argv[1:3]
    pause = float(sys.argv[3]) if len(sys.argv) == 4 else 20.0
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda number, frame: sys.exit(128 + number))
    only = re.compile(os.environ.get("VELORA_REALSERVER_ROWS", ""))
    with Producers() as p:
        stop = threading.Event()
        try:
            p.start_icecast()
            loop = sweep_loop(p.dir)
            for codec in ("mp3", "aac"):
                source(p, "shift-" + codec, loop, codec)
                p.wait_mount("shift-" + codec)
        except (ProducerError, subprocess.CalledProcessError) as e:
            print("cannot start the producers: %s" % e)
            return 1
        titler = threading.Thread(target=titles_every, args=(p, ["shift-mp3", "shift-aac"], stop))
        titler.start()
        time.sleep(3)
        # (name, mount, velora-play's steps, seconds, check)
        rows = []
        for codec in ("mp3", "aac"):
            rows.append(("pause %s %gs" % (codec, pause), "shift-" + codec,
                         ["--pause", "5,%g" % pause], pause + 12,
                         lambda t, f, pr: pause_row(t, f, pause, pr)))
            rows.append(("back %s 30s" % codec, "shift-" + codec, ["--back", "38,30"], 46,
                         lambda t, f, pr: back_row(t, f, 30, pr)))
        rows = [r for r in rows if only.search(r[0])]
        failed = 0
        try:
            with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
                runs = [pool.submit(play, name, p.icecast_url(mount), steps, seconds, velora_play,
                                    sound_check, p.dir)
                        for name, mount, steps, seconds, _ in rows]
                for (name, _, _, _, check), run in zip(rows, runs):
                    text, figures = run.result()
                    problems = []
                    # A sanitizer's report (UBSan goes on after one), an exit with an error.
                    bad = re.search(r"runtime error:.*|ERROR: \w+Sanitizer.*|WARNING: "
                                    r"ThreadSanitizer.*|\(velora-play (exited|did not).*\)", text)
                    if bad:
                        problems.append(bad.group(0))
                    summary = check(text, figures, problems) or ""
                    failed += bool(problems)
                    print("%-6s %-16s %s" % ("FAILED" if problems else "ok", name, summary))
                    for line in problems:
                        print("         - " + line)
        finally:
            stop.set()
            titler.join()
    print("%d row(s) failed" % failed if failed else "every row passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
