#!/usr/bin/env python3
"""Runs one player and reads its figures from /proc in two windows: start-up (spawn to
START seconds) and steady state (START to END seconds). Prints one line of key=value
pairs:

  startup_wakeups_per_s, startup_cpu_s   over spawn..START
  wakeups_per_s, cpu_s                   over START..END
  rss_mb                                 peak resident set size at END (VmHWM)

Wake-ups are voluntary context switches (a thread went to sleep and had to be woken
again), summed over every thread of the player and of the processes it started. A
thread is counted by its id: one alive at both marks adds its difference, one born
between them all of its count; one that ended between the marks is lost, so the figure
is a floor (the players here keep their threads while playing). CPU is user+sys of the
whole process tree, ended threads included (the kernel keeps them in the process's
total).

With RUN_TIMED_THREADS=1 two more lines list the wake-ups of each thread by name, in the
steady state and in the start-up.

Usage: steady_run.py START END -- COMMAND ARGS...
"""
import os
import re
import signal
import subprocess
import sys
import time

import players

TICKS = os.sysconf("SC_CLK_TCK")


def tree(pid):
    """The process `pid` and every process it started, by id."""
    found, pending = [], [pid]
    while pending:
        p = pending.pop()
        found.append(p)
        try:
            for task in os.listdir("/proc/%d/task" % p):
                with open("/proc/%d/task/%s/children" % (p, task)) as f:
                    pending.extend(int(c) for c in f.read().split())
        except OSError:
            continue
    return found


def sample(pid):
    """({(pid, tid): (thread name, voluntary switches)}, CPU seconds, peak RSS in MB)."""
    threads, cpu, rss = {}, 0.0, 0.0
    for p in tree(pid):
        try:
            with open("/proc/%d/stat" % p) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            cpu += (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime
            with open("/proc/%d/status" % p) as f:
                m = re.search(r"^VmHWM:\s+(\d+) kB", f.read(), re.M)
            rss += int(m.group(1)) / 1024 if m else 0.0
            tasks = os.listdir("/proc/%d/task" % p)
        except (OSError, IndexError):
            continue
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/comm" % (p, task)) as f:
                    name = f.read().strip().replace(" ", "_")
                with open("/proc/%d/task/%s/status" % (p, task)) as f:
                    m = re.search(r"^voluntary_ctxt_switches:\s+(\d+)", f.read(), re.M)
            except OSError:
                continue
            if m:
                threads[(p, task)] = (name, int(m.group(1)))
    return threads, cpu, rss


def wakeups_between(before, after):
    """Per thread name, the voluntary switches from `before` to `after`."""
    by_name = {}
    for key, (name, count) in after.items():
        earlier = before.get(key, (name, 0))[1]
        by_name[name] = by_name.get(name, 0) + count - earlier
    return by_name


def main():
    start_mark, end_mark = float(sys.argv[1]), float(sys.argv[2])
    command = sys.argv[sys.argv.index("--") + 1:]
    spawned = time.monotonic()
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        time.sleep(max(0.0, spawned + start_mark - time.monotonic()))
        at_start, cpu_start, _ = sample(proc.pid)
        started = time.monotonic()
        time.sleep(max(0.0, spawned + end_mark - time.monotonic()))
        at_end, cpu_end, rss = sample(proc.pid)
        ended = time.monotonic()
        alive = proc.poll() is None
    finally:
        players.stop(proc, signal.SIGTERM)
    steady = wakeups_between(at_start, at_end)
    print("startup_wakeups_per_s=%.1f startup_cpu_s=%.3f wakeups_per_s=%.1f cpu_s=%.3f "
          "rss_mb=%.1f%s" % (
              sum(c for _, c in at_start.values()) / (started - spawned), cpu_start,
              sum(steady.values()) / (ended - started), cpu_end - cpu_start, rss,
              "" if alive else " ended_early=1"))
    if os.environ.get("RUN_TIMED_THREADS"):
        for label, counts in (("per thread", steady),
                              ("start-up", wakeups_between({}, at_start))):
            print("    %s: " % label + " ".join(
                "%s=%d" % t for t in sorted(counts.items(), key=lambda t: -t[1])))


if __name__ == "__main__":
    main()
