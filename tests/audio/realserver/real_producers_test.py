#!/usr/bin/env python3
"""The engine against producers nobody here wrote: Icecast 2 fed by ffmpeg, and ffmpeg's
HLS muxer behind nginx (tests/audio/realserver/producers.py starts them). Each row of a
table plays one address through velora-play (the engine as a station run drives it),
writing its sound through SDL's disk driver, and checks what was heard (the tone of the
row's source at the start and at the end, how long, the silences), the titles reported,
whether the end was reported, and how often the server was asked.

Rows run a few at a time: each has its own mount or folder, so counts never mix.

Usage: real_producers_test.py icecast|hls VELORA_PLAY SOUND_CHECK
Environment: VELORA_REALSERVER_ROWS=REGEX runs only the rows whose name matches;
VELORA_REALSERVER_KNOWN=run also runs the rows of KNOWN_FAILURES (and fails on them);
VELORA_REALSERVER_LOGS=DIR keeps each row's velora-play log (engine log on) as DIR/ROW.log,
and the sound a failed row wrote as DIR/ROW.raw.
"""
import array
import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field
from typing import Callable, Optional

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from producers import ProducerError, Producers  # noqa: E402

RATE = 44100  # what velora-play's device writes: stereo 32-bit floats
# Seconds from the start of velora-play (the device opening included) to the first sound,
# generous for a loaded machine and the sanitizers: every server here bursts seconds of
# audio at once.
FIRST_SOUND = 3.0

# Rows that fail on today's engine, each with what it gives today. They stay in the
# tables as they should behave; the run lists them and skips them. Empty this set as the
# engine learns each one.
KNOWN_FAILURES = {}


@dataclass
class Row:
    name: str
    url: str
    seconds: float  # velora-play's time limit
    tones: tuple  # Hz heard just after the first sound, and just before the last
    titles: Optional[list] = None  # every title reported, in order (None: not checked)
    ends: bool = False  # the end is reported, after all of the stream was heard
    heard: Optional[float] = None  # seconds of sound an ended stream has
    gaps: int = 0  # silences allowed between the first and the last sound
    # Run beside the player with an event set at its first sound (a source restart).
    during: Optional[Callable] = None
    requests: Optional[Callable] = None  # (producers) -> problems with what was asked
    problems: list = field(default_factory=list)
    figures: str = ""


def frequency(samples, start, seconds):
    """Rising zero crossings per second of the louder channel over SECONDS from START."""
    a, b = int(start * RATE), int((start + seconds) * RATE)
    best = max((0, 1), key=lambda ch: sum(abs(x) for x in samples[2 * a + ch:2 * b:2]))
    channel = samples[2 * a + best:2 * b:2]
    crossings = sum(1 for x, y in zip(channel, channel[1:]) if x < 0 <= y)
    return crossings / seconds if seconds > 0 else 0.0


def silent_ms(samples, start, seconds):
    """Milliseconds of frames written as silence (both channels 0) over SECONDS from START:
    a wrong tone with silence in its window is a dropout, not a wrong pitch."""
    a, b = int(start * RATE), int((start + seconds) * RATE)
    frames = zip(samples[2 * a:2 * b:2], samples[2 * a + 1:2 * b:2])
    return 1000.0 * sum(1 for x, y in frames if x == 0 and y == 0) / RATE


def unwrap(title):
    """A reported title without the ICY wrapping some kinds of stream give it."""
    m = re.fullmatch(r"StreamTitle='(.*)';", title)
    return m.group(1) if m else title


def play(row, velora_play, sound_check, folder):
    raw = os.path.join(folder, re.sub(r"\W+", "-", row.name) + ".raw")
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw, VELORA_AUDIO_LOG="1")
    player = subprocess.Popen([velora_play, row.url, "--seconds", str(row.seconds)], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              start_new_session=True)
    lines, sounding = [], threading.Event()

    def read():
        for line in player.stdout:
            lines.append(line.decode("utf-8", errors="replace"))
            if lines[-1].startswith("first audio"):
                sounding.set()
    reader = threading.Thread(target=read)
    reader.start()
    side = None
    if row.during:
        side = threading.Thread(target=row.during, args=(sounding,))
        side.start()
    try:
        player.wait(timeout=row.seconds + 30)
    except subprocess.TimeoutExpired:
        os.killpg(player.pid, signal.SIGKILL)
        player.wait()
        row.problems.append("velora-play did not stop within 30 s of its time limit")
    sounding.set()  # a side task waiting for the sound goes on (and finds it missing)
    reader.join()
    if side:
        side.join()
    text = "".join(lines)
    logs = os.environ.get("VELORA_REALSERVER_LOGS")
    if logs:
        with open(os.path.join(logs, re.sub(r"\W+", "-", row.name) + ".log"), "w") as f:
            f.write(text)
    opening = re.search(r"cannot open the stream.*", text)
    if opening:
        row.problems.append("velora-play: " + opening.group(0))
        return
    sanitizer = "runtime error:" in text  # UBSan reports and goes on
    if player.returncode != 0 or sanitizer:
        row.problems.append("velora-play exited with status %d%s:\n%s" % (
            player.returncode, " after a sanitizer report" if sanitizer else "", text[-3000:]))
    check(row, text, raw, sound_check)
    if logs and row.problems:
        shutil.copy(raw, logs)  # what was heard, for a failed row


def check(row, text, raw, sound_check):
    figures = dict(kv.split("=") for kv in subprocess.run(
        [sound_check, raw], capture_output=True, text=True, check=True).stdout.split())
    first, last = float(figures["first_sound"]), float(figures["last_sound"])
    length, silence = float(figures["seconds"]), float(figures["silence"])
    if first < 0:
        row.problems.append("no sound in %.1f s" % length)
        return
    heard = last - first - silence
    row.figures = "first %.2f s, heard %.2f s, %s gaps (longest %s s), last %.1f of %.1f s" % (
        first, heard, figures["gaps"], figures["longest_gap"], last, length)
    ended = "end of stream" in text
    if first > FIRST_SOUND:
        row.problems.append("the first sound came after %.2f s (at most %g)" % (first,
                                                                                FIRST_SOUND))
    if int(figures["gaps"]) > row.gaps:
        row.problems.append("%s silences between the sounds (at most %d): %s silent s, the "
                            "longest %s s" % (figures["gaps"], row.gaps, figures["silence"],
                                              figures["longest_gap"]))
    if ended != row.ends:
        row.problems.append("the end was reported" if ended else "no end was reported")
    if row.heard is not None and abs(heard - row.heard) > 0.5:
        row.problems.append("%.2f s of sound heard, the stream has %.2f s" % (heard, row.heard))
    if not row.ends and last < length - 1.0:
        row.problems.append("the sound stopped at %.1f s of %.1f s" % (last, length))
    samples = array.array("f")
    with open(raw, "rb") as f:
        samples.frombytes(f.read())
    for at, want in ((first + 0.2, row.tones[0]), (last - 0.7, row.tones[1])):
        hz = frequency(samples, at, 0.5)
        if abs(hz - want) > 10:
            row.problems.append("%.0f Hz heard at %.1f s (%.0f ms of it silent), the source "
                                "sends %g Hz" % (hz, at, silent_ms(samples, at, 0.5), want))
    complaints = re.findall(r"\] ((?:faad2: (?!the stream changes)|mpg123: |ogg: ).*)", text)
    if complaints:
        row.problems.append("the decoder complained %d times, first: %s" % (len(complaints),
                                                                          complaints[0]))
    titles = [unwrap(t) for t in re.findall(r"heard: (.*)", text)]
    if row.titles is not None and titles != row.titles:
        row.problems.append("titles heard %s, the source sent %s" % (titles, row.titles))


def run_rows(rows, producers, velora_play, sound_check):
    only = re.compile(os.environ.get("VELORA_REALSERVER_ROWS", ""))
    run_known = os.environ.get("VELORA_REALSERVER_KNOWN") == "run"
    chosen = [r for r in rows if only.search(r.name)]
    to_run = [r for r in chosen if run_known or r.name not in KNOWN_FAILURES]
    skipped = {r.name for r in chosen} - {r.name for r in to_run}
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        for r, done in [(r, pool.submit(play, r, velora_play, sound_check, producers.dir))
                        for r in to_run]:
            done.result()
    time.sleep(1)  # nginx logs a transfer the player dropped when it notices
    for r in to_run:
        if r.requests and not any(p.startswith("velora-play: cannot") for p in r.problems):
            r.problems += r.requests(producers)
    failed = 0
    for r in chosen:
        if r.name in skipped:
            print("SKIPPED (known failure) %-22s today: %s" % (r.name, KNOWN_FAILURES[r.name]))
            continue
        failed += bool(r.problems)
        print("%-6s %-22s %s" % ("FAILED" if r.problems else "ok", r.name, r.figures))
        for p in r.problems:
            print("         - " + p)
    return failed


# --- the Icecast table ------------------------------------------------------------------

def icecast_rows(p):
    artist = "Real Artist"
    sources = {  # mount: (Hz, rate, codec, title)
        "mp3": (440, 44100, "mp3", "Mp3 Tone"),
        "aac": (550, 44100, "aac", "Aac Tone"),
        "vorbis": (660, 44100, "vorbis", "Vorbis Şarkı"),
        "opus": (770, 48000, "opus", "Opus Türkü"),
        "opus48": (990, 48000, "opus48", "Opus Low"),
        "flac": (880, 44100, "flac", "Flac Tone"),
        "restart-vorbis": (440, 44100, "vorbis", "Before"),
        "restart-opus": (440, 48000, "opus", "Before"),
    }
    encoders = {m: p.icecast_source(m, *s[:3], artist, s[3]) for m, s in sources.items()}
    for mount in sources:
        p.wait_mount(mount)
    for mount in ("mp3", "aac"):
        p.set_title(mount, "%s - %s" % (artist, sources[mount][3]))
    time.sleep(6)  # a burst's worth (64 KB) of audio on every mount, as on a running station

    def restart(mount):
        # The encoder is killed after 3 s of sound and a new one (another tone, another
        # title) starts on the same mount half a second later.
        def during(sounding):
            sounding.wait()
            time.sleep(3)
            Producers.kill(encoders[mount])
            time.sleep(0.5)
            hz, rate, codec, _ = sources[mount]
            encoders[mount] = p.icecast_source(mount, 660, rate, codec, artist, "After")
        return during

    def listens(mount, most):
        def count(producers):
            n = producers.icecast_listens(mount)
            return [] if 1 <= n <= most else [
                "%d connections to /%s accepted (at most %d)" % (n, mount, most)]
        return count

    def row(mount, seconds, connections=1, **kw):
        hz, _, _, title = sources[mount]
        kw.setdefault("tones", (hz, hz))
        kw.setdefault("titles", ["%s - %s" % (artist, title)])
        return Row("icecast " + mount, p.icecast_url(mount), seconds,
                   requests=listens(mount, connections), **kw)

    after = ["%s - Before" % artist, "%s - After" % artist]
    return [
        # The tool asks for AAC first, as a station run does: an MP3 mount is asked twice.
        row("mp3", 6, connections=2),
        row("aac", 6),
        row("vorbis", 6),
        row("opus", 6),
        # Icecast sends no bit rate for Ogg: a low-rate stream keeps its one connection.
        row("opus48", 40),
        row("flac", 6),
        # Icecast drops its listeners with the source and answers 404 until it is back;
        # then one new connection: at most one silence, the new title, the new tone to the
        # end. The old tone plays on for the whole cushion, which is all of the burst the
        # first connection got (64 KB: up to about 8.5 s of these streams), so the new tone
        # starts as late as 3 s + 8.5 s after the first sound; 18 s leave it time to be heard.
        row("restart-vorbis", 18, connections=2, tones=(440, 660), titles=after, gaps=1,
            during=restart("restart-vorbis")),
        row("restart-opus", 18, connections=2, tones=(440, 660), titles=after, gaps=1,
            during=restart("restart-opus")),
    ]


# --- the HLS table ----------------------------------------------------------------------

def asked(producers, folder):
    """{file name: [statuses]} of the requests nginx answered under /FOLDER/."""
    counts = {}
    for path, status in producers.http_requests():
        if path.startswith("/%s/" % folder):
            counts.setdefault(path[len(folder) + 2:], []).append(status)
    return counts


def requests_within(folder, seconds, playlists=None, once=(), never=()):
    """Problems with what the player asked of /FOLDER/: a playlist (*.m3u8) at most once per
    half target duration (1 s) plus two (or PLAYLISTS times at most), every other file
    once at most (ONCE: exactly once), the files of NEVER never, and no error answers."""
    most = playlists if playlists is not None else int(seconds) + 2

    def problems(producers):
        found = []
        counts = asked(producers, folder)
        for name, statuses in sorted(counts.items()):
            bad = [s for s in statuses if not s.startswith("2")]
            limit = most if name.endswith(".m3u8") else 1
            if len(statuses) > limit:
                found.append("%s asked %d times (at most %d)" % (name, len(statuses), limit))
            if bad:
                found.append("%s answered %s" % (name, ", ".join(sorted(set(bad)))))
        found += ["%s never asked" % n for n in once if n not in counts]
        found += ["%s asked" % n for n in never if n in counts]
        if not counts:
            found.append("nothing asked under /%s/" % folder)
        return found
    return problems


# The ID3 tags of the packed rows: ";" in both, and a title longer than a title may be
# whose cut at 1,024 bytes (with "A;B - " before it) falls inside a two-byte letter.
PACKED_ARTIST = "A;B"
PACKED_TITLE = "Ayşe;Çağrı - " + "ğ" * 700


def utf8_prefix(text, most):
    """The longest start of TEXT of at most MOST bytes that ends on a whole character."""
    return text.encode()[:most].decode(errors="ignore")


def hls_rows(p):
    key = os.path.join(p.dir, "hls.key")
    with open(key, "wb") as f:
        f.write(os.urandom(16))
    with open(os.path.join(p.dir, "keyinfo"), "w") as f:
        f.write("hls.key\n%s\n" % key)
    os.makedirs(os.path.join(p.www, "aes"))
    os.link(key, os.path.join(p.www, "aes", "hls.key"))

    p.hls("ended", 550, 44100, live=False)
    ended_segments = [n for n in os.listdir(os.path.join(p.www, "ended")) if n.endswith(".ts")]
    live = {
        "live": p.hls("live", 440, 44100, live=True),
        "master": p.hls("master", 660, 44100, live=True, copies=2, extra=[
            "-b:a:0", "64k", "-b:a:1", "128k",
            "-var_stream_map", "a:0,name:lo a:1,name:hi", "-master_pl_name", "master.m3u8",
            "-hls_segment_filename", "%v/seg%d.ts", "%v/index.m3u8"]),
        "fmp4": p.hls("fmp4", 770, 44100, live=True, extra=["-hls_segment_type", "fmp4"]),
        "aes": p.hls("aes", 880, 44100, live=True, extra=[
            "-hls_key_info_file", os.path.join(p.dir, "keyinfo")]),
        "discontinuity": p.hls("discontinuity", 440, 44100, live=True),
    }
    p.packed_hls("packed", 990, PACKED_ARTIST, PACKED_TITLE)
    for folder in live:
        p.wait_segments(folder + ("/hi/index.m3u8" if folder == "master" else "/index.m3u8"), 4)

    def encoder_restart(sounding):
        # After 3 s of sound the encoder dies; another (660 Hz, 48 kHz mono) appends to
        # the same playlist, which marks the join with #EXT-X-DISCONTINUITY.
        sounding.wait()
        time.sleep(3)
        Producers.kill(live["discontinuity"])
        p.hls("discontinuity", 660, 48000, live=True, channels=1, bitrate="64k")

    def row(folder, seconds, tones, playlist="index.m3u8", **kw):
        return Row("hls " + folder, p.http_url("%s/%s" % (folder, playlist)), seconds, tones,
                   **kw)

    return [
        row("live", 10, (440, 440), requests=requests_within("live", 10)),
        # Played to its last segment once, then the end, as for any stream that ends.
        row("ended", 20, (550, 550), ends=True, heard=8.0, requests=requests_within(
            "ended", 20, playlists=3, once=["index.m3u8"] + ended_segments)),
        # The 128 kbit/s variant is played; the other is never asked for.
        row("master", 8, (660, 660), playlist="master.m3u8", requests=requests_within(
            "master", 8, once=["master.m3u8", "hi/index.m3u8"], never=["lo/index.m3u8"])),
        row("fmp4", 8, (770, 770), requests=requests_within("fmp4", 8, once=["init.mp4"])),
        row("aes", 8, (880, 880), requests=requests_within("aes", 8, once=["hls.key"])),
        row("discontinuity", 16, (440, 660), during=encoder_restart,
            requests=requests_within("discontinuity", 16)),
        # Packed audio: each segment's ID3 tag gives the title, reported once, whole (";"
        # is part of it) up to the longest title, cut between two letters.
        row("packed", 12, (990, 990), ends=True, heard=8.0,
            titles=[utf8_prefix("%s - %s" % (PACKED_ARTIST, PACKED_TITLE), 1024)],
            requests=requests_within("packed", 12, playlists=1, once=["index.m3u8"])),
    ]


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("icecast", "hls"):
        print(__doc__, file=sys.stderr)
        return 2
    table, velora_play, sound_check = sys.argv[1:]
    # A time-out or an interrupt still ends every server and encoder (Producers.close).
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda number, frame: sys.exit(128 + number))
    with Producers() as p:
        try:
            if table == "icecast":
                p.start_icecast()
                rows = icecast_rows(p)
            else:
                p.start_nginx()
                rows = hls_rows(p)
        except ProducerError as e:
            print("cannot start the producers: %s" % e)
            return 1
        failed = run_rows(rows, p, velora_play, sound_check)
    print("%d row(s) failed" % failed if failed else "every row that ran passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
