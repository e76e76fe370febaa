"""What the benchmark scripts share about the players they run."""
import os
import signal
import subprocess


def stop(proc, first=signal.SIGINT):
    """Ends a player started with start_new_session=True (its process group): `first`,
    then SIGKILL if it has not ended 5 s later. Waits for it either way."""
    if proc.poll() is not None:
        return
    os.killpg(proc.pid, first)
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
