#!/usr/bin/env python3
"""Runs one player under /usr/bin/time -v for a fixed time and reports, as one line of
key=value pairs: CPU seconds (user+sys), peak RSS in MB, wake-ups per second (voluntary
context switches of all the process's threads over the run: each is a thread that went
to sleep and had to be woken again), and the time to first audio, taken from the first
output line that matches a pattern (the player's own report that audio has started).

Usage: run_timed.py SECONDS PATTERN -- COMMAND ARGS...
"""
import os
import re
import select
import subprocess
import sys
import tempfile
import time

import players


def main():
    seconds = float(sys.argv[1])
    pattern = re.compile(sys.argv[2])
    command = sys.argv[sys.argv.index("--") + 1:]
    with tempfile.NamedTemporaryFile(suffix=".time") as stats:
        start = time.monotonic()
        proc = subprocess.Popen(["/usr/bin/time", "-v", "-o", stats.name] + command,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                start_new_session=True)
        first_audio = None
        buffer = b""
        deadline = start + seconds
        while time.monotonic() < deadline and proc.poll() is None:
            ready, _, _ = select.select([proc.stdout], [], [], 0.05)
            if not ready:
                continue
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                break
            now = time.monotonic()
            buffer += chunk
            # Players redraw status lines with CR; treat it as a line end as well.
            *lines, buffer = re.split(rb"[\r\n]", buffer)
            for line in lines:
                text = line.decode("utf-8", "replace")
                if first_audio is None and pattern.search(text):
                    # Our driver reports its own measurement; trust it over pipe timing.
                    m = re.search(r"first audio: (\d+) ms", text)
                    first_audio = int(m.group(1)) / 1000 if m else now - start
        ran = time.monotonic() - start
        threads = thread_wakeups(proc.pid)
        players.stop(proc)  # SIGINT: time -v reports the child's usage on exit
        text = open(stats.name).read()

    def field(name):
        m = re.search(re.escape(name) + r": ([\d.:]+)", text)
        return float(m.group(1)) if m else float("nan")

    cpu = field("User time (seconds)") + field("System time (seconds)")
    rss = field("Maximum resident set size (kbytes)") / 1024
    wakeups = field("Voluntary context switches") / ran
    ttfa = "n/a" if first_audio is None else "%.2f" % first_audio
    print("cpu_s=%.2f rss_mb=%.1f wakeups_per_s=%.1f first_audio_s=%s" % (cpu, rss, wakeups, ttfa))
    if os.environ.get("RUN_TIMED_THREADS"):
        # Voluntary context switches of each thread still alive at the end, over the whole
        # run (threads that ended before are in the total only).
        print("    per thread: " + " ".join("%s=%d" % t for t in threads))


def thread_wakeups(time_pid):
    """(name, voluntary context switches) of every thread of the player that /usr/bin/time
    (time_pid) runs, largest first, by name."""
    counts = {}
    try:
        children = open("/proc/%d/task/%d/children" % (time_pid, time_pid)).read().split()
    except OSError:
        return []
    for child in children:
        task_dir = "/proc/%s/task" % child
        try:
            tasks = os.listdir(task_dir)
        except OSError:
            continue
        for task in tasks:
            try:
                name = open("%s/%s/comm" % (task_dir, task)).read().strip().replace(" ", "_")
                status = open("%s/%s/status" % (task_dir, task)).read()
            except OSError:
                continue
            m = re.search(r"^voluntary_ctxt_switches:\s+(\d+)", status, re.M)
            if m:
                counts[name] = counts.get(name, 0) + int(m.group(1))
    return sorted(counts.items(), key=lambda t: -t[1])


if __name__ == "__main__":
    main()
