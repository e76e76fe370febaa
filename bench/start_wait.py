#!/usr/bin/env python3
"""Wake-ups of a start that gets no data: COMMAND is started against a source that sends
the format and a little audio, then nothing (stalled_source.py); from WARM seconds after
the spawn, each thread's voluntary context switches are counted over SECONDS
(/proc/PID/task/*/status). Prints one line per thread that woke, then the threads that
carry the program's own name besides the main one (a station run's thread is unnamed)
as `unnamed=`.

Usage: start_wait.py WARM SECONDS -- COMMAND..."""
import os
import signal
import subprocess
import sys
import time


def switches(pid):
    """{tid: (name, voluntary switches)} of every thread of `pid` alive now."""
    result = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            result[int(tid)] = (fields["Name"].strip(),
                                int(fields["voluntary_ctxt_switches"]))
        except (OSError, KeyError, ValueError):
            pass
    return result


def main():
    warm, seconds = float(sys.argv[1]), float(sys.argv[2])
    command = sys.argv[sys.argv.index("--") + 1:]
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        time.sleep(warm)
        before = switches(proc.pid)
        time.sleep(seconds)
        after = switches(proc.pid)
    finally:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    main_name = after.get(proc.pid, ("?", 0))[0]
    unnamed = []
    for tid, (name, count) in sorted(after.items()):
        woke = count - before.get(tid, (name, 0))[1]
        print(f"  {tid - proc.pid:+5d} {name:<16} {woke:6d} in {seconds:g} s")
        if tid != proc.pid and name == main_name:
            unnamed.append(woke)
    print(f"unnamed={unnamed}")


if __name__ == "__main__":
    main()
