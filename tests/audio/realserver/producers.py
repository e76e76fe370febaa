"""Real servers and encoders for the player to meet, each a process of its own on
loopback, on a free port, in one temporary folder, all ended when the `Producers` object
closes (also when the test fails, times out or is interrupted):

- Icecast 2 with a private configuration (bench/common.sh writes it; as root the server
  drops to nobody, since it refuses to run as root), fed by ffmpeg encoders;
- nginx serving a folder as plain static files, one line per request in its access log;
- ffmpeg's HLS muxer writing live and ended playlists into that folder.

Every tone is a sine at half scale over faint pink noise (a pure tone makes Vorbis and
Opus encode at a few kbit/s, far from what stations send).
"""
import base64
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH_COMMON = os.path.join(HERE, "..", "..", "..", "bench", "common.sh")
PASSWORD = "bench"  # bench/common.sh's source and admin password


class ProducerError(Exception):
    """A producer could not be started: the message says which and why."""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, what, seconds=15):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)
    raise ProducerError("%s does not listen on port %d after %d s" % (what, port, seconds))


def find_program(name):
    found = shutil.which(name) or shutil.which(name, path="/usr/sbin:/sbin")
    if not found:
        raise ProducerError("%s is not installed (scripts/install-deps.sh installs it)" % name)
    return found


def tone_input(hz, rate, seconds=None, copies=1):
    """ffmpeg options for one tone (endless when seconds is None), mapped COPIES times as
    the output's audio streams."""
    length = "" if seconds is None else ":duration=%g" % seconds
    labels = ["[t%d]" % i for i in range(copies)]
    split = labels[0] if copies == 1 else ",asplit=%d%s" % (copies, "".join(labels))
    options = ["-f", "lavfi", "-i", "sine=frequency=%g:sample_rate=%d%s" % (hz, rate, length),
               "-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.003:sample_rate=%d%s"
               % (rate, length), "-filter_complex",
               "[0]volume=0.5[v];[v][1]amix=inputs=2:normalize=0:duration=first" + split]
    for label in labels:
        options += ["-map", label]
    return options


class Producers:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="velora-realserver-")
        self.www = os.path.join(self.dir, "www")
        os.makedirs(self.www)
        self._processes = []
        self.icecast_port = None
        self.http_port = None
        self._nginx_log = os.path.join(self.dir, "nginx", "access.log")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        for p in reversed(self._processes):
            self.kill(p)
        self._processes.clear()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, command, log_name, cwd=None, stdout=None):
        """Starts a process in a session of its own, its output in LOG_NAME in the folder."""
        log = open(os.path.join(self.dir, log_name), "ab")
        p = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=stdout or log, stderr=log, start_new_session=True)
        log.close()
        self._processes.append(p)
        return p

    @staticmethod
    def kill(p):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        p.wait()

    def log(self, name):
        try:
            with open(os.path.join(self.dir, name), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    # --- Icecast 2 ---------------------------------------------------------------------

    def start_icecast(self):
        icecast = find_program("icecast2")
        self.icecast_port = free_port()
        ice = os.path.join(self.dir, "ice")
        subprocess.run(["bash", "-c", '. "$0" && icecast_config "$1" "$2"', BENCH_COMMON, ice,
                        str(self.icecast_port)], check=True)
        self.start([icecast, "-c", os.path.join(ice, "icecast.xml")], "icecast.log")
        wait_port(self.icecast_port, "Icecast")

    def icecast_url(self, mount):
        return "http://127.0.0.1:%d/%s" % (self.icecast_port, mount)

    def icecast_source(self, mount, hz, rate, codec, artist, title):
        """An ffmpeg encoder sending one endless tone to MOUNT in real time, with ARTIST and
        TITLE in the stream's comments (Ogg) or as the mount's title (MP3, AAC: Icecast
        sends it as ICY metadata)."""
        ffmpeg = find_program("ffmpeg")
        codecs = {
            "mp3": (["-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"], "audio/mpeg"),
            "aac": (["-c:a", "aac", "-b:a", "96k", "-f", "adts"], "audio/aac"),
            "vorbis": (["-c:a", "libvorbis", "-q:a", "4", "-f", "ogg"], "application/ogg"),
            "opus": (["-c:a", "libopus", "-b:a", "96k", "-f", "ogg"], "audio/ogg"),
            "opus48": (["-c:a", "libopus", "-b:a", "48k", "-f", "ogg"], "audio/ogg"),
            "flac": (["-c:a", "flac", "-f", "ogg"], "audio/ogg"),
        }
        options, content_type = codecs[codec]
        command = ([ffmpeg, "-nostdin", "-loglevel", "error", "-re"] + tone_input(hz, rate) +
                   ["-ac", "2", "-metadata", "artist=" + artist, "-metadata", "title=" + title] +
                   options + ["-content_type", content_type, "icecast://source:%s@127.0.0.1:%d/%s"
                              % (PASSWORD, self.icecast_port, mount)])
        return self.start(command, "source-%s.log" % mount)

    def wait_mount(self, mount, seconds=15):
        """Waits until Icecast lists MOUNT (its encoder has connected)."""
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            if self._admin("/admin/listmounts").find("mount=\"/%s\"" % mount) >= 0:
                return
            time.sleep(0.2)
        # The server's own words too: an encoder refused means Icecast has gone.
        raise ProducerError("the encoder of /%s did not connect within %d s:\n%s\n"
                            "Icecast's output:\n%s\nIcecast's error log (end):\n%s"
                            % (mount, seconds, self.log("source-%s.log" % mount),
                               self.log("icecast.log"),
                               self.log(os.path.join("ice", "log", "error.log"))[-4000:]))

    def set_title(self, mount, text):
        query = urllib.parse.urlencode({"mount": "/" + mount, "mode": "updinfo", "song": text})
        if "successful" not in self._admin("/admin/metadata?" + query):
            raise ProducerError("Icecast did not take the title of /%s" % mount)

    def icecast_listens(self, mount):
        """Listener connections to MOUNT that the server accepted (status 200), from
        Icecast's access log, once the server has seen every listener go (it logs one
        when it next writes to it, which may be a second after the listener left)."""
        query = "/admin/listclients?" + urllib.parse.urlencode({"mount": "/" + mount})
        until = time.monotonic() + 10
        while "<listener>" in self._admin(query) and time.monotonic() < until:
            time.sleep(0.2)
        log = self.log(os.path.join("ice", "log", "access.log"))
        return len(re.findall(r'"GET /%s HTTP/[0-9.]+" 200 ' % re.escape(mount), log))

    def _admin(self, path):
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.icecast_port, path))
        auth = base64.b64encode(("admin:" + PASSWORD).encode()).decode()
        request.add_header("Authorization", "Basic " + auth)
        try:
            with urllib.request.urlopen(request, timeout=5) as answer:
                return answer.read().decode(errors="replace")
        except OSError:
            return ""

    # --- nginx and ffmpeg's HLS muxer ---------------------------------------------------

    def start_nginx(self):
        """Starts nginx; after stop_nginx, again on the same port with the same log."""
        nginx = find_program("nginx")
        root = os.path.join(self.dir, "nginx")
        if self.http_port is None:
            self.http_port = free_port()
            self._write_nginx_config(root)
        self._nginx = self.start([nginx, "-p", root, "-c", os.path.join(root, "nginx.conf")],
                                 "nginx.log")
        wait_port(self.http_port, "nginx")

    def stop_nginx(self):
        """Ends nginx as a crash would: every transfer cut, the port closed."""
        self.kill(self._nginx)

    def _write_nginx_config(self, root):
        os.makedirs(os.path.join(root, "tmp"))
        temp = " ".join("%s_temp_path %s/tmp;" % (k, root)
                        for k in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        with open(os.path.join(root, "nginx.conf"), "w") as f:
            f.write("""daemon off; master_process off; worker_processes 1;
pid %(root)s/nginx.pid; error_log %(root)s/error.log;
events { worker_connections 256; }
http {
  log_format paths '$uri $status';
  access_log %(root)s/access.log paths;
  types { application/vnd.apple.mpegurl m3u8; video/mp2t ts; video/mp4 mp4 m4s;
          audio/aac aac; application/octet-stream key; }
  default_type application/octet-stream;
  %(temp)s
  server { listen 127.0.0.1:%(port)d; root %(www)s; }
}
""" % {"root": root, "temp": temp, "port": self.http_port, "www": self.www})

    def http_url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.http_port, path)

    def http_requests(self):
        """Every request nginx has answered so far, as (path, status), in order."""
        lines = open(self._nginx_log, errors="replace").read().splitlines()
        return [tuple(line.rsplit(" ", 1)) for line in lines if " " in line]

    def hls(self, folder, hz, rate, live, extra=(), channels=2, bitrate="128k", seconds=8,
            copies=1):
        """ffmpeg's HLS muxer writing AAC segments of 2 s into www/FOLDER: a live playlist
        in real time (6 segments listed, older ones deleted) or, at full speed, an ended one
        of SECONDS (#EXT-X-ENDLIST). Returns the process (already finished when ended)."""
        ffmpeg = find_program("ffmpeg")
        out = os.path.join(self.www, folder)
        os.makedirs(out, exist_ok=True)
        command = [ffmpeg, "-nostdin", "-loglevel", "error"]
        if live:
            command += ["-re"] + tone_input(hz, rate, copies=copies)
            flags = ["-hls_list_size", "6", "-hls_flags", "delete_segments+temp_file+append_list"]
        else:
            command += tone_input(hz, rate, seconds, copies)
            flags = ["-hls_playlist_type", "vod"]
        command += (["-ac", str(channels), "-c:a", "aac", "-b:a", bitrate, "-f", "hls",
                     "-hls_time", "2"] + flags + list(extra))
        if "-var_stream_map" not in extra:
            segment = "seg%d.m4s" if "fmp4" in extra else "seg%d.ts"
            command += ["-hls_segment_filename", segment, "index.m3u8"]
        p = self.start(command, "hls-%s.log" % folder.replace("/", "-"), cwd=out)
        if not live and p.wait() != 0:
            raise ProducerError("ffmpeg could not write %s:\n%s" % (folder, self.log(
                "hls-%s.log" % folder)))
        return p

    def packed_hls(self, folder, hz, artist, title, seconds=8):
        """An ended playlist of packed ADTS segments of 2 s in www/FOLDER, as ffmpeg's
        segment muxer writes them: each segment starts with an ID3v2.4 tag of ARTIST and
        TITLE (UTF-8)."""
        out = os.path.join(self.www, folder)
        os.makedirs(out)
        command = ([find_program("ffmpeg"), "-nostdin", "-loglevel", "error"] +
                   tone_input(hz, 44100, seconds) +
                   ["-ac", "2", "-c:a", "aac", "-b:a", "128k", "-metadata", "artist=" + artist,
                    "-metadata", "title=" + title, "-f", "segment", "-segment_time", "2",
                    "-segment_format", "adts", "-segment_format_options", "write_id3v2=1",
                    "-segment_list", "index.m3u8", "-segment_list_type", "m3u8", "seg%d.aac"])
        p = self.start(command, "hls-%s.log" % folder, cwd=out)
        if p.wait() != 0:
            raise ProducerError("ffmpeg could not write %s:\n%s" % (folder, self.log(
                "hls-%s.log" % folder)))

    def wait_segments(self, playlist, count, seconds=20):
        """Waits until the playlist at www/PLAYLIST lists COUNT segments."""
        path = os.path.join(self.www, playlist)
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            try:
                if open(path).read().count("#EXTINF") >= count:
                    return
            except OSError:
                pass
            time.sleep(0.2)
        raise ProducerError("%s did not list %d segments within %d s" % (playlist, count,
                                                                           seconds))
