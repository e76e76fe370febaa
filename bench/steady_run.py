#!/usr/bin/env python3
"""Runs one player and reads its figures from /proc in two windows: start-up (spawn to
START seconds) and steady state (START to END seconds). Prints one line of key=value
pairs:

  startup_wakeups_per_s, startup_cpu_s   over spawn..START
  wakeups_per_s, cpu_s                   over START..END
  tick_cpu_s                             over START..END, in clock ticks
  rss_mb                                 peak resident set size at END (VmHWM)

Wake-ups are voluntary context switches (a thread went to sleep and had to be woken
again), summed over every thread of the player and of the processes it started. A
thread is counted by its id: one alive at both marks adds its difference, one born
between them all of its count; one that ended between the marks is lost, so the figure
is a floor (the players here keep their threads while playing). CPU is user+sys of the
whole process tree. In the start-up it is read from /proc/PID/stat, which keeps ended
threads (Qt's pooled painters end early) but counts in clock ticks of 10 ms. In the
steady state, where a player that uses a few ticks a second would be measured to within
a tick only, it is the time each thread spent on a CPU in nanoseconds
(/proc/PID/task/TID/schedstat, first field), counted by thread like the wake-ups (a
floor); tick_cpu_s gives the tick figure beside it, so a thread lost between the marks
shows as a gap between the two.

With RUN_TIMED_THREADS=1 two more lines list each thread by name: its wake-ups and, in
the steady state, its CPU milliseconds; then the same for the start-up.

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
    """({(pid, tid): (thread name, voluntary switches, CPU nanoseconds)}, CPU seconds in
    clock ticks, peak RSS in MB)."""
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
                with open("/proc/%d/task/%s/schedstat" % (p, task)) as f:
                    on_cpu_ns = int(f.read().split()[0])
            except (OSError, IndexError, ValueError):
                continue
            if m:
                threads[(p, task)] = (name, int(m.group(1)), on_cpu_ns)
    return threads, cpu, rss


def between(before, after, field):
    """Per thread name, the growth of `field` (1: voluntary switches, 2: CPU nanoseconds)
    from `before` to `after`."""
    by_name = {}
    for key, figures in after.items():
        name = figures[0]
        earlier = before[key][field] if key in before else 0
        by_name[name] = by_name.get(name, 0) + figures[field] - earlier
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
    steady = between(at_start, at_end, 1)
    steady_ns = between(at_start, at_end, 2)
    print("startup_wakeups_per_s=%.1f startup_cpu_s=%.3f wakeups_per_s=%.1f cpu_s=%.4f "
          "tick_cpu_s=%.3f rss_mb=%.1f%s" % (
              sum(t[1] for t in at_start.values()) / (started - spawned), cpu_start,
              sum(steady.values()) / (ended - started), sum(steady_ns.values()) / 1e9,
              cpu_end - cpu_start, rss, "" if alive else " ended_early=1"))
    if os.environ.get("RUN_TIMED_THREADS"):
        print("    per thread (wake-ups/CPU ms): " + " ".join(
            "%s=%d/%.1f" % (name, count, steady_ns[name] / 1e6)
            for name, count in sorted(steady.items(), key=lambda t: -t[1])))
        print("    start-up: " + " ".join(
            "%s=%d" % t for t in sorted(between({}, at_start, 1).items(),
                                         key=lambda t: -t[1])))


if __name__ == "__main__":
    main()
