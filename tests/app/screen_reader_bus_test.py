#!/usr/bin/python3
"""The real program on a real accessibility bus, read as a screen reader reads it.

Starts its own X display, session bus, accessibility bus (at-spi2-core's launcher and
registry) and station simulator, then the program; drives it with keys and checks the
events a screen reader acts on: the tab that opens takes the focus with its name, the
play toggle's state change, each new title announced once, the schedule's rows as
named list items, nothing showing outside the window, the message form's fields
reporting their focus before their caret, and a fade-in that moves the volume without
reporting each step.

Usage: screen_reader_bus_test.py PROGRAM SIMULATOR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM, SIMULATOR = sys.argv[1], sys.argv[2]
WAIT = 20.0  # seconds for anything to happen; the machine may be loaded
# The program's own log, shown when a case fails.
PROGRAM_LOG = tempfile.NamedTemporaryFile(prefix="velora-a11y-", suffix=".log", delete=False)


class Desktop:
    """The processes a desktop session would have, each ended when the test ends."""

    def __init__(self):
        self.processes = []
        self.runtime = tempfile.mkdtemp(prefix="velora-a11y-")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        for key in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY"):
            self.env.pop(key, None)

    def start(self, args, **kwargs):
        p = subprocess.Popen(args, env=self.env, **kwargs)
        self.processes.append(p)
        return p

    def first_line(self, p, what):
        line = p.stdout.readline().decode().strip()
        if not line:
            raise RuntimeError(f"{what} did not start")
        return line

    def display(self):
        """Starts Xvfb on a free display; returns the display once a client connects."""
        for _ in range(3):
            # -noreset: an X server resets when its last client leaves, and refuses
            # connections while it does; the probe below and the accessibility bus's
            # launcher each come and go before the program connects.
            x = self.start(["Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset",
                            "-screen", "0", "640x600x24"], stdout=subprocess.PIPE)
            display = ":" + self.first_line(x, "Xvfb")
            env = dict(self.env, DISPLAY=display)
            end = time.monotonic() + WAIT
            while x.poll() is None and time.monotonic() < end:
                if subprocess.run(["xdotool", "getdisplaygeometry"], env=env,
                                  capture_output=True).returncode == 0:
                    return display
                time.sleep(0.1)
            print(f"Xvfb on {display} took no client (exit {x.poll()}); another", file=sys.stderr)
            x.kill()
        raise RuntimeError("no X display took a client")

    def up(self):
        self.env["DISPLAY"] = self.display()
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.first_line(bus, "dbus-daemon")
        self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                   stderr=subprocess.DEVNULL)
        sim = self.start([SIMULATOR, "--port", "0", "--title-seconds", "3"],
                         stdout=subprocess.PIPE)
        host = None
        while host is None:
            line = self.first_line(sim, "velora-sim")
            found = re.search(r"listening on (\S+)", line)
            host = found.group(1) if found else None
        # The simulator logs every request: drain it so it never blocks on a full pipe.
        self.start(["cat"], stdin=sim.stdout, stdout=subprocess.DEVNULL)
        os.environ.update(self.env)
        program_env = dict(self.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                           SDL_AUDIODRIVER="dummy", VELORA_DIALOGS="stderr",
                           QT_LOGGING_RULES="velora.*=true\nqt.accessibility.atspi=false",
                           VELORA_SHELL="stderr", VELORA_SERVICE_HOST=host,
                           VELORA_WEB_HOST=host, VELORA_IMAGE_SEARCH_HOST=host)
        self.program = subprocess.Popen([PROGRAM], env=program_env,
                                        stdout=subprocess.DEVNULL,
                                        stderr=PROGRAM_LOG)
        self.processes.append(self.program)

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


class ScreenReaderBusTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        # Ended even when the setup fails half-way.
        cls.addClassCleanup(cls.desktop.down)
        cls.desktop.up()
        # Imported once the session bus is ours: it finds the accessibility bus there.
        global pyatspi, GLib
        import pyatspi
        from gi.repository import GLib
        cls.events = []
        for kind in ("focus:", "object:state-changed:focused", "object:state-changed:selected",
                     "object:state-changed:checked", "object:state-changed:showing",
                     "object:text-caret-moved", "object:text-selection-changed",
                     "object:property-change:accessible-value"):
            pyatspi.Registry.registerEventListener(cls.record, kind)
        cls.app = cls.wait_for(cls.find_app)
        if cls.app is None:
            raise RuntimeError("the program never appeared on the bus (its exit status: "
                               f"{cls.desktop.program.poll()})")
        cls.frame = cls.wait_for(lambda: cls.app[0] if cls.app.childCount else None)
        window = subprocess.run(["xdotool", "search", "--sync", "--name", "Diraz Velora"],
                                capture_output=True, text=True, timeout=WAIT,
                                env=cls.desktop.env).stdout.split()
        subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], timeout=WAIT,
                       env=cls.desktop.env, check=True)

    @classmethod
    def record(cls, event):
        try:
            role, name = event.source.getRoleName(), event.source.name
        except Exception:  # the object went meanwhile
            return
        cls.events.append((event.type, event.detail1, role, name))

    @classmethod
    def pump(cls, seconds):
        end = time.monotonic() + seconds
        context = GLib.MainContext.default()
        while time.monotonic() < end:
            if not context.iteration(False):
                time.sleep(0.01)

    @classmethod
    def wait_for(cls, found, seconds=WAIT):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            value = found()
            if value:
                return value
            cls.pump(0.1)
        return None

    @classmethod
    def find_app(cls):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "diraz-velora":
                return app
        return None

    def key(self, keys):
        """Presses `keys` and returns the events that followed."""
        start = len(self.events)
        subprocess.run(["xdotool", "key", keys], env=self.desktop.env, check=True, timeout=WAIT)
        self.pump(1.0)
        return self.events[start:]

    def wait_event(self, since, matches):
        return self.wait_for(lambda: next((e for e in self.events[since:] if matches(e)), None))

    def focused(self, since, role, name=None):
        return self.wait_event(since, lambda e: e[0] == "focus:" and e[2] == role
                               and (name is None or e[3] == name))

    def test_1_the_tab_that_opens_takes_the_focus_with_its_name(self):
        for keys, name in (("ctrl+2", "Yayın Akışı"), ("ctrl+5", "İletişim"),
                           ("ctrl+Tab", "Yayın"), ("Right", "Yayın Akışı")):
            since = len(self.events)
            subprocess.run(["xdotool", "key", keys], env=self.desktop.env, check=True)
            self.assertIsNotNone(self.focused(since, "page tab", name), keys)
            self.assertIsNotNone(self.wait_event(
                since, lambda e: e[0] == "object:state-changed:selected" and e[1] == 1
                and e[2] == "page tab" and e[3] == name), keys)

    def test_2_the_schedule_is_read_row_by_row(self):
        self.key("ctrl+2")
        since = len(self.events)
        self.key("Tab")  # the day buttons
        self.key("Tab")  # the list
        first = self.focused(since, "list item")
        self.assertIsNotNone(first, "no row took the focus")
        self.assertRegex(first[3], r"^\d\d:\d\d \S")
        since = len(self.events)
        self.key("Down")
        second = self.focused(since, "list item")
        self.assertIsNotNone(second)
        self.assertNotEqual(second[3], first[3])

    def test_3_the_play_toggle_says_its_state(self):
        self.key("ctrl+1")
        since = len(self.events)
        self.key("Tab")
        self.assertIsNotNone(self.focused(since, "check box", "Çal"))
        for expected in (0, 1):
            since = len(self.events)
            subprocess.run(["xdotool", "key", "space"], env=self.desktop.env, check=True)
            self.assertIsNotNone(self.wait_event(
                since, lambda e: e[0] == "object:state-changed:checked" and e[3] == "Çal"
                and e[1] == expected), f"no change to {expected}")

    def test_0_each_new_title_is_announced_once(self):
        # First, while the station plays from its start.
        def titles():
            said = [e[3] for e in self.events
                    if e[0] == "object:state-changed:showing" and e[1] == 1
                    and e[2] == "notification"]
            return said if len(set(said)) >= 2 else None
        said = self.wait_for(titles, 45.0)
        self.assertIsNotNone(said, "fewer than two titles announced")
        for previous, current in zip(said, said[1:]):
            self.assertNotEqual(previous, current, "a title announced twice")

    def test_5_nothing_shows_outside_the_window(self):
        for tab in range(1, 6):
            self.key(f"ctrl+{tab}")
            frame = self.frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            # The lists are laid out one pixel wider than the window.
            right, bottom = frame.x + frame.width + 1, frame.y + frame.height
            outside = []

            def walk(node, depth):
                if node is None or depth > 14:
                    return
                if not node.getState().contains(pyatspi.STATE_SHOWING):
                    return
                try:
                    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                except NotImplementedError:
                    box = None
                if box and (box.x < frame.x or box.y < frame.y or box.x + box.width > right
                            or box.y + box.height > bottom):
                    outside.append(f"{node.getRoleName()} {node.name!r} at {box.x},{box.y}")
                for child in node:
                    walk(child, depth + 1)

            walk(self.frame, 0)
            self.assertEqual(outside, [], f"on tab {tab}")


    def test_6_a_field_reports_its_focus_before_its_caret(self):
        # A reader that hears of the caret first takes the field as known and never says
        # its name. Tab selects the field's text, so a text is typed in first.
        self.key("ctrl+4")
        for keys, name in (("Tab", "Adınız Soyadınız"), ("Tab", "E-posta Adresiniz")):
            since = len(self.events)
            subprocess.run(["xdotool", "key", keys], env=self.desktop.env, check=True)
            self.assertIsNotNone(self.focused(since, "text", name), name)
            subprocess.run(["xdotool", "type", "Ali"], env=self.desktop.env, check=True)
            self.pump(0.5)
        for keys, name in (("shift+Tab", "Adınız Soyadınız"), ("Tab", "E-posta Adresiniz")):
            since = len(self.events)
            subprocess.run(["xdotool", "key", keys], env=self.desktop.env, check=True)
            self.assertIsNotNone(self.focused(since, "text", name), keys)
            self.pump(1.0)
            own = [e[0] for e in self.events[since:] if e[3] == name]
            self.assertIn("object:text-selection-changed", own, f"{keys}: the text is selected")
            self.assertEqual(own[0], "object:state-changed:focused", f"{keys}: {own}")

    def test_7_a_fade_in_reports_where_it_ends_not_each_step(self):
        self.key("ctrl+1")
        slider = self.wait_for(
            lambda: pyatspi.findDescendant(self.frame, lambda n: n.getRoleName() == "slider"))
        self.assertIsNotNone(slider, "no volume slider")
        volume = slider.queryValue()
        since = len(self.events)
        self.key("ctrl+Down")  # the next station: it starts silent and fades in
        self.assertIsNotNone(self.wait_for(lambda: volume.currentValue < 70), "no fade began")
        self.assertIsNotNone(self.wait_for(lambda: volume.currentValue == 70), "the fade never ended")
        self.pump(1.0)
        moves = [e for e in self.events[since:]
                 if e[0] == "object:property-change:accessible-value" and e[2] == "slider"]
        self.assertGreaterEqual(len(moves), 1, "the fade's end was not reported")
        self.assertLessEqual(len(moves), 3, "each step of the fade was reported")
        # The listener's own change is reported at once.
        for _ in range(12):
            if slider.getState().contains(pyatspi.STATE_FOCUSED):
                break
            self.key("Tab")
        since = len(self.events)
        self.key("Right")
        self.assertIsNotNone(self.wait_event(
            since, lambda e: e[0] == "object:property-change:accessible-value"
            and e[2] == "slider"))


def show_failure_context():
    print("\nEvents a reader acts on, in order:", file=sys.stderr)
    for event in ScreenReaderBusTest.__dict__.get("events", []):
        if not event[0].startswith("object:text-"):
            print("  ", event, file=sys.stderr)
    with open(PROGRAM_LOG.name, errors="replace") as log:
        print("The program's log, last lines:", *log.readlines()[-80:], sep="\n  ",
              file=sys.stderr)


if __name__ == "__main__":
    outcome = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    if not outcome.wasSuccessful():
        show_failure_context()
    os.unlink(PROGRAM_LOG.name)
    sys.exit(0 if outcome.wasSuccessful() else 1)
