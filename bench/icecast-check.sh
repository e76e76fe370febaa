#!/usr/bin/env bash
# The player against a real Icecast 2, beside mpv: both play each row's address for a
# fixed time, writing what they play through SDL's disk driver, and the samples are
# counted by velora-sound-check (bench/network-matrix.sh reads them the same way).
#
#   - chained Ogg Vorbis and chained Ogg Opus: four songs of 4 s, each a logical stream of
#     its own with its own ARTIST and TITLE comments ("Bench Artist N", "Song N"), sent
#     over and over at real time by bench/ogg_source.py (ffmpeg's concat would merge them
#     into one logical stream with the first song's comments);
#   - the 128 kbps MP3 fixture sent by `ffmpeg -re`, its titles ("Tone N", every 3 s) set
#     through Icecast's admin interface and sent to listeners as ICY metadata, reached
#     through Icecast's own playlists (/live.mp3.m3u, /live.mp3.xspf) and a .pls from the
#     server's web folder (Icecast 2.4 makes none), and an .m3u of a UTF-8 byte-order mark
#     and one bare address (no #EXTM3U);
#   - a Vorbis file (30 s) with a Skeleton track as its first logical stream
#     (bench/ogg_skeleton.py), from the server's web folder;
#   - a server restart: the MP3 mount playing, Icecast killed after 8 s and started again
#     3 s later, the encoder reconnecting (a fresh stream); mpv also with its reconnect
#     options (mpv-rc).
#
# Figures: plays (sound, no silence of 1 s or more, sound until the end), first sound
# (seconds from exec, device opening included), CPU seconds (user+sys), gaps (silences of
# 10 ms or more between sounds), seconds of silence, the longest gap, clicks (steps a
# sine cannot make; the songs fade in and out, so their joins make none), where the last
# sound ends, and the titles heard / those not following the title before (the songs come
# round in order 1-4; velora-play reports a title when it is heard, mpv when it reads it).
# The titles each player reported are listed under the table.
#
# Icecast runs with a private configuration on a random port as the current user (as
# root it drops to nobody: it refuses to run as root otherwise).
#
# Usage: bench/icecast-check.sh [build-dir] [seconds]   (default build/default, 15 s; the
# restart row runs 10 s longer; ROWS=REGEX runs only the rows it matches). Installs mpv, icecast2, ffmpeg and curl when missing
# (scripts/bench-packages.txt).
set -euo pipefail
. "$(dirname "$0")/common.sh"  # here, mpv_disk, mpv_reconnect, bench_scratch, the Icecast helpers
"$here/../scripts/install-deps.sh" "$here/../scripts/bench-packages.txt" >/dev/null
build=$(cd "${1:-$here/../build/default}" && pwd)
seconds=${2:-15}
ice=$((19600 + RANDOM % 1000))
base="http://127.0.0.1:$ice"
bench_scratch

spawn() {  # spawn COMMAND...: runs it in the background, to be ended at exit
    "$@" </dev/null >>"$work/background.log" 2>&1 &
    echo $! >>"$work/pids"
}

# Four songs in each codec: a tone (a different note each) at half scale over faint pink
# noise, which brings Vorbis to about 80 kbps (a pure tone would make a 64 KB burst hold
# 18 s of audio), fading in and out over 20 ms.
mkdir -p "$work/songs"
for n in 1 2 3 4; do
    for codec in vorbis opus; do
        if [ $codec = vorbis ]; then
            options=(-ar 44100 -c:a libvorbis -q:a 4) ext=ogg
        else
            options=(-ar 48000 -c:a libopus -b:a 96k) ext=opus
        fi
        ffmpeg -loglevel error -f lavfi -i "sine=frequency=$((330 + 110 * n)):duration=4" \
            -f lavfi -i "anoisesrc=color=pink:amplitude=0.003:duration=4" -filter_complex \
            "[0]volume=0.5[tone];[tone][1]amix=inputs=2:normalize=0,afade=t=in:d=0.02,afade=t=out:st=3.98:d=0.02,aformat=channel_layouts=stereo" \
            "${options[@]}" -metadata artist="Bench Artist $n" \
            -metadata title="Song $n" "$work/songs/$codec$n.$ext"
    done
done

# The server's web folder: the package's pages and a .pls naming the MP3 mount.
mkdir -p "$work/ice/web"
cp -r /usr/share/icecast2/web/. "$work/ice/web/"
printf '[playlist]\nNumberOfEntries=1\nFile1=%s/live.mp3\nTitle1=Bench\nLength1=-1\nVersion=2\n' \
    "$base" >"$work/ice/web/live.pls"
printf '\xef\xbb\xbf%s/live.mp3\n' "$base" >"$work/ice/web/bom.m3u"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=550:duration=30" -f lavfi \
    -i "anoisesrc=color=pink:amplitude=0.003:duration=30" -filter_complex \
    "[0]volume=0.5[tone];[tone][1]amix=inputs=2:normalize=0,aformat=channel_layouts=stereo" \
    -ar 44100 -c:a libvorbis -q:a 4 "$work/plain.ogg"
"$here/ogg_skeleton.py" "$work/plain.ogg" "$work/ice/web/skeleton.ogg"
icecast_config "$work/ice" "$ice"
start_icecast "$work/ice" "$ice"

start_mp3_source() {  # the encoder of /live.mp3; its process id in $work/mp3.pid
    icecast_mp3_source "$ice" "$work/background.log"
    echo "$mp3_source_pid" | tee -a "$work/pids" >"$work/mp3.pid"
}

# restart_server AT DOWN: kills Icecast and the encoder AT seconds from now, starts both
# again DOWN seconds later.
restart_server() {
    sleep "$1"
    kill -9 "$(cat "$work/ice/pid")" "$(cat "$work/mp3.pid")" 2>/dev/null || true
    sleep "$2"
    start_icecast "$work/ice" "$ice"
    start_mp3_source
}

spawn "$here/ogg_source.py" "$base/vorbis.ogg" bench "$work"/songs/vorbis?.ogg
spawn "$here/ogg_source.py" "$base/opus.ogg" bench "$work"/songs/opus?.opus
start_mp3_source
spawn icecast_titles "$ice" live.mp3 3  # "Tone N", every 3 s
sleep 7  # a burst's worth of audio on every mount

# play PLAYER URL SECONDS: runs one player, prints its table row and keeps its titles.
play() {
    local player=$1 url=$2 run=$3 raw="$work/run.raw" out="$work/out.txt" timing
    rm -f "$out"
    if [ "$player" = velora ]; then
        timing=$("$here/network_run.py" "$run" "$raw" "$out" -- \
            "$build/tools/velora-play/velora-play" "$url" --seconds "$run")
    else
        local reconnect=()
        [ "$player" = mpv-rc ] && reconnect=("${mpv_reconnect[@]}")
        timing=$("$here/network_run.py" "$run" "$raw" "$out" -- \
            "${mpv_disk[@]}" "${reconnect[@]}" "$url")
    fi
    local figures titles
    figures=$("$build/sim/velora-sound-check" "$raw" 2>/dev/null || echo "first_sound=-1")
    titles=$("$here/heard_titles.py" "$out" "$cycle")
    python3 - "$row" "$player" "$run" "$timing" "$figures" "${titles%% *}" <<'PY'
import sys
row, player, run, timing, figures, titles = sys.argv[1:]
opened, cpu = (float(v) for v in timing.split())
f = {k: float(v) for k, v in (kv.split("=") for kv in figures.split())}
f.setdefault("last_sound", -1)
sound = f["first_sound"] >= 0 and opened >= 0
plays = sound and f["longest_gap"] < 1 and f["last_sound"] >= float(run) - opened - 2
first = "%.2f" % (opened + f["first_sound"]) if sound else "-"
print("%-18s %-7s %-5s %6s %5.2f %4d %7.2f %7.2f %6d %6.1f %s" % (
    row, player, "yes" if plays else "NO", first, cpu, f.get("gaps", 0), f.get("silence", 0),
    f.get("longest_gap", 0), f.get("clicks", 0), f["last_sound"], titles))
PY
    printf '  %-18s %-7s %s\n' "$row" "$player" "${titles#* }" >>"$work/titles.txt"
}

echo "$seconds s per run on $(nproc) cores; $(icecast2 -v 2>&1 | head -1) on port $ice"
printf '%-18s %-7s %-5s %6s %5s %4s %7s %7s %6s %6s %s\n' row player plays first cpu_s gaps \
    silence longest clicks played "titles/astray"
rows=(
    "ogg vorbis chained|$base/vorbis.ogg|4"
    "ogg opus chained|$base/opus.ogg|4"
    "mp3 via .m3u|$base/live.mp3.m3u|0"
    "mp3 via .xspf|$base/live.mp3.xspf|0"
    "mp3 via .pls|$base/live.pls|0"
    "mp3 via BOM .m3u|$base/bom.m3u|0"
    "ogg Skeleton first|$base/skeleton.ogg|0"
)
for entry in "${rows[@]}"; do
    IFS='|' read -r row url cycle <<<"$entry"
    if [ -n "${ROWS:-}" ] && ! [[ $row =~ $ROWS ]]; then continue; fi
    for player in velora mpv; do
        play "$player" "$url" "$seconds"
    done
done
row="restart, down 3 s" cycle=0
players=(velora mpv mpv-rc)
if [ -n "${ROWS:-}" ] && ! [[ $row =~ $ROWS ]]; then players=(); fi
for player in "${players[@]}"; do
    spawn restart_server 8 3
    play "$player" "$base/live.mp3" $((seconds + 10))
    sleep 2  # the restarted encoder's burst
done
echo
echo "titles heard:"
cat "$work/titles.txt"
