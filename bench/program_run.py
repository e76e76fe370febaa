"""The program with a real window on a private X display, against velora-sim on a port of
its own, for the scripts that measure it from outside (slow_cover.py, toggle_restart.py).
The program writes its sound through SDL's `disk` driver into a FIFO the caller reads."""
import os
import shutil
import signal
import socket
import subprocess
import time


def wait_port(port, limit=10):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit(f"nothing listens on {port}")


def start(procs, work, program, sim_args, port, display, station, tag):
    """Starts velora-sim (`sim_args`, listening on `port`) and Xvfb on `display`, then a
    copy of `program` in `work` that starts station `station`. Every process goes into
    `procs`. Returns the program's environment, its sound FIFO and the copy to launch."""
    procs.append(subprocess.Popen(sim_args, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL))
    procs.append(subprocess.Popen(["Xvfb", display, "-screen", "0", "640x600x24"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    wait_port(port)
    time.sleep(0.5)  # Xvfb
    folder = os.path.join(work, "app")
    os.mkdir(folder)
    # The instance lock is named after the file name without its last four characters.
    exe = os.path.join(folder, f"dv-{port}-{tag}")
    shutil.copy(program, exe)
    with open(os.path.join(folder, "ayar.ini"), "w") as f:
        f.write(f"[ayar]\nayar1={station}\n")
    fifo = os.path.join(work, "audio.raw")
    os.mkfifo(fifo)
    host = f"127.0.0.1:{port}"
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
               SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=fifo,
               VELORA_DIALOGS="stderr", VELORA_SHELL="stderr",
               VELORA_SERVICE_HOST=host, VELORA_WEB_HOST=host,
               VELORA_IMAGE_SEARCH_HOST=host)
    return env, fifo, exe


def launch(procs, exe, env, log=os.devnull):
    """Starts the copy `start` made; its sound FIFO must be open for reading first."""
    player = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL,
                              stderr=open(log, "w"), start_new_session=True)
    procs.append(player)
    return player


def stop(procs):
    """Ends every process `start` and `launch` made: the program at once, the rest asked."""
    for p in reversed(procs):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGKILL) if p is procs[-1] else p.terminate()
            except ProcessLookupError:
                pass
    for p in procs:
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
