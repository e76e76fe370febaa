#!/usr/bin/python3
"""Drives the player by keys under Orca and prints what Orca spoke at each step.

Starts a desktop of its own: an X display (Xvfb), a session bus, the accessibility bus
(at-spi2-core), a sound server with a null sink (Orca speaks through speech-dispatcher
and espeak-ng, which need one), the station simulator, the player and Orca with its
debug log. Then it goes through the rows below with xdotool and prints, for each step,
the texts Orca's log shows as SPEECH OUTPUT (Orca also echoes the keys, "tab" or
"space"). Last, a plain Qt window with two line edits and a plain text edit
(tools/field-focus) shows the order in which Qt reports a line edit's focus, as Qt makes
it and as the player's form does.

Usage: scripts/orca-walkthrough.py [--build DIR] [--keep DIR] [--row WORD]...
  --build DIR   the build folder holding the programs (default: build/default)
  --keep DIR    keep Orca's debug log and the programs' output there
  --row WORD    only the rows whose title contains WORD (repeatable)
Needs the project's packages and scripts/orca-packages.txt (scripts/install-deps.sh
scripts/orca-packages.txt installs them), and the player, velora-sim and field-focus built.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import tty

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
QUIET = 1.5  # seconds without new speech that end a step
LONGEST = 12.0  # seconds a step may speak for

# Each row: its title, then its steps. A step is a label and what to do: xdotool key
# names, ("type", text) or ("wait", seconds).
PLAYER_ROWS = [
    ("starts the program", [("start", ("wait", 8))]),
    ("Tab to the volume, arrows, Page, Home/End, Up/Down", [
        ("Tab", "Tab"), ("Right", "Right"), ("Left", "Left"), ("Page_Up", "Page_Up"),
        ("Page_Down", "Page_Down"), ("End", "End"), ("Home", "Home"), ("Up", "Up"),
        ("Up", "Up"), ("Down", "Down"), ("Page_Up", "Page_Up")]),
    ("Ctrl+2…5, Ctrl+Tab, arrows on the tab strip", [
        ("ctrl+2", "ctrl+2"), ("ctrl+3", "ctrl+3"), ("ctrl+4", "ctrl+4"),
        ("ctrl+5", "ctrl+5"), ("ctrl+Tab", "ctrl+Tab"), ("Right", "Right"),
        ("Right", "Right"), ("Left", "Left"), ("ctrl+1", "ctrl+1")]),
    ("Space on the play button", [
        ("Tab", "Tab"), ("space", "space"), ("space", "space")]),
    ("waits while titles change", [("25 s", ("wait", 25))]),
    ("opens the schedule or the announcements", [
        ("ctrl+2", "ctrl+2"), ("Tab", "Tab"), ("Tab", "Tab"), ("Down", "Down"),
        ("Down", "Down"), ("Return", "Return"), ("Escape", "Escape"),
        ("ctrl+3", "ctrl+3"), ("Tab", "Tab"), ("Up", "Up"), ("Up", "Up"),
        ("Return", "Return"), ("Down", "Down"), ("Tab", "Tab"), ("ctrl+1", "ctrl+1")]),
    ("flat review of the window", [
        ("ctrl+1", "ctrl+1"), ("flat review", "KP_Subtract")]
     + [("previous line", "KP_Home")] * 8 + [("next line", "KP_Page_Up")] * 14
     + [("leave", "KP_Subtract"), ("ctrl+5", "ctrl+5"), ("flat review", "KP_Subtract")]
     + [("previous line", "KP_Home")] * 8 + [("next line", "KP_Page_Up")] * 10
     + [("leave", "KP_Subtract")]),
    ("wants another station", [
        ("ctrl+1", "ctrl+1"), ("Tab", "Tab"), ("ctrl+Down", "ctrl+Down"),
        ("ctrl+Down", "ctrl+Down"), ("ctrl+Up", "ctrl+Up"), ("Menu", "Menu"),
        ("Down", "Down"), ("Return", "Return"), ("shift+F10", "shift+F10"),
        ("Escape", "Escape")]),
    ("types in the message form", [
        ("ctrl+4", "ctrl+4"), ("Tab", "Tab"), ("type Ali", ("type", "Ali")),
        ("Tab", "Tab"), ("type a@b.com", ("type", "a@b.com")), ("Tab", "Tab"),
        ("type Merhaba", ("type", "Merhaba")), ("Tab", "Tab"), ("shift+Tab", "shift+Tab"),
        ("shift+Tab", "shift+Tab"), ("shift+Tab", "shift+Tab")]),
]
FIELD_STEPS = [("Tab", "Tab"), ("Tab", "Tab"), ("Tab", "Tab"), ("shift+Tab", "shift+Tab")]


class Desktop:
    """The processes of a desktop session, each ended, by its id, when the run ends."""

    def __init__(self, keep):
        self.processes = []
        self.runtime = tempfile.mkdtemp(prefix="velora-orca-")
        os.chmod(self.runtime, 0o700)
        self.logs = keep or self.runtime
        os.makedirs(self.logs, exist_ok=True)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime,
                        HOME=os.path.join(self.runtime, "home"))
        os.makedirs(self.env["HOME"])
        for key in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY",
                    "QT_QPA_PLATFORM", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "PULSE_SERVER"):
            self.env.pop(key, None)

    def start(self, args, log=None, env=None, **kwargs):
        out = open(os.path.join(self.logs, log), "wb") if log else subprocess.DEVNULL
        kwargs.setdefault("stdout", out)
        kwargs.setdefault("stderr", out)
        p = subprocess.Popen(args, env=env or self.env, **kwargs)
        self.processes.append(p)
        return p

    @staticmethod
    def first_line(p, what):
        line = p.stdout.readline().decode().strip()
        if not line:
            raise RuntimeError(f"{what} did not start")
        return line

    def wait_for(self, found, what, seconds=30.0):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if found():
                return
            time.sleep(0.1)
        raise RuntimeError(f"{what} did not start")

    def up(self):
        x = self.start(["Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                        "1024x768x24"], stdout=subprocess.PIPE)
        self.env["DISPLAY"] = ":" + self.first_line(x, "Xvfb")
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.first_line(bus, "dbus-daemon")
        self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        self.start(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                    "--load=module-native-protocol-unix", "--load=module-null-sink"],
                   log="pulseaudio.log")
        socket = os.path.join(self.runtime, "pulse", "native")
        self.wait_for(lambda: os.path.exists(socket), "pulseaudio")
        # Ours, not spawned by Orca: it ends with the run.
        self.start(["speech-dispatcher", "--run-single", "--timeout", "0",
                    "--communication-method", "unix_socket", "--socket-path", "default"],
                   log="speech-dispatcher.log")
        speechd = os.path.join(self.runtime, "speech-dispatcher", "speechd.sock")
        self.wait_for(lambda: os.path.exists(speechd), "speech-dispatcher")

    def start_simulator(self, simulator):
        sim = self.start([simulator, "--port", "0", "--title-seconds", "10"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        host = None
        while host is None:
            found = re.search(r"listening on (\S+)", self.first_line(sim, "velora-sim"))
            host = found.group(1) if found else None
        # The simulator logs every request: drain it so it never blocks on a full pipe.
        self.start(["cat"], stdin=sim.stdout)
        return host

    def start_orca(self):
        reader = SpeechLog(os.path.join(self.logs, "orca-debug.log"))
        prefs = os.path.join(self.runtime, "orca-prefs")
        os.makedirs(prefs, exist_ok=True)
        # No braille display here: its attempts would only fill the log.
        self.start(["orca", "--replace", "--disable", "braille", "-u", prefs,
                    "--debug-file", reader.terminal], log="orca.out")
        self.wait_for(reader.new, "orca", 60.0)
        return reader

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=30,
                              capture_output=True, text=True).stdout

    def focus_window(self, title):
        window = self.xdotool("search", "--sync", "--name", title).split()[0]
        self.xdotool("windowfocus", "--sync", window)

    def down(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
        for p in reversed(self.processes):
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)


class SpeechLog:
    """Orca's debug log, kept in a file, and the texts it shows Orca speaking.

    Orca writes its log through a terminal, which it flushes line by line, so a text is
    read as soon as it is spoken (a plain file holds the last lines back until more
    come)."""
    LINE = re.compile(r" - SPEECH OUTPUT: '(.*)'\s*\[?\{")

    def __init__(self, path):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.terminal = os.ttyname(self.slave)
        self.file = open(path, "wb")
        self.said, self.read, self.lock = [], 0, threading.Lock()
        threading.Thread(target=self.drain, daemon=True).start()

    def drain(self):
        rest = b""
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.file.write(data)
            lines = (rest + data).split(b"\n")
            rest = lines.pop()
            found = [m.group(1) for m in (self.LINE.search(line.decode(errors="replace"))
                                          for line in lines) if m]
            with self.lock:
                self.said += found

    def new(self):
        with self.lock:
            out, self.read = self.said[self.read:], len(self.said)
        return out

    def settle(self, longest=LONGEST):
        """Everything spoken until Orca has been quiet for a while."""
        said = []
        end = time.monotonic() + longest
        quiet_since = time.monotonic()
        while time.monotonic() < end and time.monotonic() - quiet_since < QUIET:
            time.sleep(0.1)
            more = self.new()
            if more:
                said += more
                quiet_since = time.monotonic()
        return said


def run_steps(desktop, reader, steps):
    for label, action in steps:
        # What is spoken between steps (a new title, say) is told with the next step.
        if isinstance(action, tuple) and action[0] == "wait":
            said = []
            end = time.monotonic() + action[1]
            while time.monotonic() < end:
                said += reader.settle(end - time.monotonic())
        else:
            if isinstance(action, tuple):
                desktop.xdotool("type", "--delay", "120", action[1])
            else:
                desktop.xdotool("key", action)
            said = reader.settle()
        print(f"  {label:16} → " + (" ".join(f"'{s}'" for s in said) or "(nothing)"),
              flush=True)


def wanted(title, words):
    return not words or any(w.lower() in title.lower() for w in words)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "default"))
    parser.add_argument("--keep")
    parser.add_argument("--row", action="append", default=[])
    args = parser.parse_args()
    player = os.path.join(args.build, "app", "diraz-velora")
    simulator = os.path.join(args.build, "sim", "velora-sim")
    fixture = os.path.join(args.build, "tools", "field-focus", "field-focus")
    for program in (player, simulator, fixture):
        if not os.access(program, os.X_OK):
            sys.exit(f"orca-walkthrough: {program} is missing; build it first")

    desktop = Desktop(args.keep and os.path.abspath(args.keep))
    try:
        desktop.up()
        host = desktop.start_simulator(simulator)
        reader = desktop.start_orca()
        reader.settle()
        program_env = dict(desktop.env, VELORA_DIALOGS="stderr", VELORA_SHELL="stderr",
                           VELORA_SERVICE_HOST=host, VELORA_WEB_HOST=host,
                           VELORA_IMAGE_SEARCH_HOST=host)
        rows = [r for r in PLAYER_ROWS if wanted(r[0], args.row)]
        if rows:
            desktop.start([player], log="player.log", env=program_env)
            desktop.focus_window("Diraz Velora")
            for title, steps in rows:
                print(f"{title}:", flush=True)
                run_steps(desktop, reader, steps)
        for flag in ([], ["--focus-first"]):
            title = "plain Qt window " + (" ".join(flag) or "as Qt makes it")
            if not wanted(title, args.row):
                continue
            window = desktop.start([fixture, *flag], log="field-focus.log", env=program_env)
            desktop.focus_window("Field focus")
            print(f"{title}:", flush=True)
            run_steps(desktop, reader, [("window", ("wait", 3))] + FIELD_STEPS)
            window.terminate()
            window.wait(10)
    finally:
        desktop.down()
    if args.keep:
        print(f"orca-walkthrough: logs kept in {args.keep}", file=sys.stderr)


if __name__ == "__main__":
    main()
