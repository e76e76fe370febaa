#!/usr/bin/env bash
# velora-play against Ogg as a real Icecast 2 serves it, fed by ffmpeg and
# bench/ogg_source.py, measured from outside (what it wrote through SDL's disk driver,
# counted by velora-sound-check, and its own log):
#   - opus restart: an Ogg Opus 96 kbit/s source (ffmpeg) killed after 6 s and started
#     again 8 s later on the same mount (no fallback): new serial, new headers;
#   - opus early: a listener joining an Opus 96 kbit/s mount 1.5 s after its source
#     started (ffmpeg sends a page a second): the first seconds; then the first sound
#     alone (bench/first_sound.py: from exec), velora-play and mpv in turn, each on a
#     source started afresh 1.5 s before (ROUNDS rounds, default 5), with the medians;
#   - opus 48k, vorbis q0: low-rate stations (Icecast sends no icy-br for Ogg), 60 s:
#     the connections made (each reconnect is a new listener and a new burst);
#   - flac: FLAC in Ogg from ffmpeg;
#   - titles: chained Vorbis songs whose titles hold ";" and quotes ("A;B 'N'");
#   - mp3 restart: an MP3 source with titles, restarted (the new source has none yet):
#     whether a blank title is reported over the last real one.
# Figures: first sound, seconds of silence, the longest gap, the last sound, connections
# made ("reconnecting" log lines + 1) and the titles reported.
#
# Usage: bench/ogg-icecast.sh [velora-play] [velora-sound-check]
# (default: build/default's; ONLY=ROW runs one row; ROUNDS=N first-sound rounds). Icecast
# runs privately on a random port.
set -euo pipefail
. "$(dirname "$0")/common.sh"
play=$(realpath "${1:-$here/../build/default/tools/velora-play/velora-play}")
check=$(realpath "${2:-$here/../build/default/sim/velora-sound-check}")
work=$(mktemp -d)
ice=$((20600 + RANDOM % 1000))
base="http://127.0.0.1:$ice"
touch "$work/pids"
cleanup() {
    if [ -f "$work/ice/pid" ]; then kill -9 "$(cat "$work/ice/pid")" 2>/dev/null || true; fi
    while read -r p; do kill "$p" 2>/dev/null || true; done <"$work/pids"
    rm -rf "$work"
}
trap cleanup EXIT

icecast_config "$work/ice" "$ice"
sed -i 's/<sources>4</<sources>12</' "$work/ice/icecast.xml"
start_icecast "$work/ice" "$ice"

# source MOUNT OPTIONS...: a live tone over faint noise through ffmpeg; its pid in
# $work/MOUNT.pid.
source_ogg() {
    local mount=$1
    shift
    ffmpeg -loglevel error -re -f lavfi -i "sine=frequency=440:sample_rate=48000" \
        -f lavfi -i "anoisesrc=color=pink:amplitude=0.003:sample_rate=48000" -filter_complex \
        "[0]volume=0.5[t];[t][1]amix=inputs=2:normalize=0,aformat=channel_layouts=stereo" \
        "$@" -content_type audio/ogg -f ogg "icecast://source:bench@127.0.0.1:$ice/$mount" \
        </dev/null >>"$work/sources.log" 2>&1 &
    echo $! | tee -a "$work/pids" >"$work/$mount.pid"
}
source_mp3() {
    ffmpeg -loglevel error -re -stream_loop -1 -i "$here/../sim/fixtures/tone440_128k.mp3" \
        -c copy -content_type audio/mpeg -f mp3 "icecast://source:bench@127.0.0.1:$ice/live.mp3" \
        </dev/null >>"$work/sources.log" 2>&1 &
    echo $! | tee -a "$work/pids" >"$work/live.mp3.pid"
}
set_titles() {
    local n=1
    while :; do
        curl -sf -u admin:bench "$base/admin/metadata?mount=/live.mp3&mode=updinfo&song=Tone+$n" \
            >/dev/null && n=$((n + 1))
        sleep 2
    done
}

mkdir -p "$work/songs"
for n in 1 2; do
    ffmpeg -loglevel error -f lavfi -i "sine=frequency=$((330 + 110 * n)):duration=4" \
        -af "afade=t=in:d=0.02,afade=t=out:st=3.98:d=0.02,aformat=channel_layouts=stereo" \
        -ar 44100 -c:a libvorbis -q:a 4 -metadata artist="A;B 'N'" -metadata title="Song; $n" \
        "$work/songs/v$n.ogg"
done

# run ROW SECONDS URL [AFTER...]: plays URL for SECONDS (running AFTER in the background
# at the same time) and prints the row.
run() {
    local row=$1 seconds=$2 url=$3
    shift 3
    if [ -n "${ONLY:-}" ] && [ "$row" != "$ONLY" ]; then return; fi
    local after=""
    if [ $# -gt 0 ]; then
        "$@" &
        after=$!
    fi
    "$here/network_run.py" "$seconds" "$work/run.raw" "$work/out.txt" -- \
        env VELORA_AUDIO_LOG=1 sh -c "exec \"$play\" \"$url\" --seconds $seconds 2>\"$work/log.txt\"" \
        >/dev/null
    if [ -n "$after" ]; then wait "$after"; fi
    local f titles connections
    f=$("$check" "$work/run.raw" 2>/dev/null || echo "first_sound=-1")
    connections=$(($(grep -c 'reconnecting' "$work/log.txt" || true) + 1))
    titles=$(grep -o 'heard: .*' "$work/out.txt" | sed 's/^heard: //' | paste -sd'|' || true)
    python3 - "$row" "$f" "$connections" "$titles" <<'PY'
import sys
row, figures, connections, titles = sys.argv[1:]
f = {k: float(v) for k, v in (kv.split("=") for kv in figures.split())}
blank = titles.count("StreamTitle='';")
print("%-14s %6.2f %7.2f %7.2f %6.1f %5s  %d blank; %s" % (row, f.get("first_sound", -1),
      f.get("silence", 0), f.get("longest_gap", 0), f.get("last_sound", -1), connections,
      blank, titles.replace("StreamTitle='';", "(blank)")[-150:]))
PY
}

# fresh_first_sound: the first sound of velora-play and of mpv on a fresh Opus mount,
# in alternating rounds, each on its own mount whose source started 1.5 s before.
fresh_first_sound() {
    if [ -n "${ONLY:-}" ] && [ "$ONLY" != "opus early" ]; then return; fi
    local r player mount times=()
    for r in $(seq "${ROUNDS:-5}"); do
        for player in velora mpv; do
            mount="fresh-$r-$player.ogg"
            source_ogg "$mount" -c:a libopus -b:a 96k
            for _ in $(seq 100); do  # until the source is on the mount (10 s at most)
                curl -sf -u admin:bench "$base/admin/listmounts" | grep -q "/$mount" && break
                sleep 0.1
            done
            sleep 1.5
            if [ "$player" = velora ]; then
                times+=("velora=$("$here/first_sound.py" 15 -- "$play" "$base/$mount" --seconds 5)")
            else
                times+=("mpv=$("$here/first_sound.py" 15 -- mpv --no-config --ao=sdl \
                    --length=5 "$base/$mount")")
            fi
            kill "$(cat "$work/$mount.pid")"
        done
    done
    python3 - "${times[@]}" <<'PY'
import statistics, sys
for player in ("velora", "mpv"):
    values = [v.split("=")[1] for v in sys.argv[1:] if v.startswith(player + "=")]
    numbers = [float(v) for v in values if v != "none"]
    median = "%.3f" % statistics.median(numbers) if numbers else "none"
    print("  first sound, fresh opus mount, %-6s median %s s   rounds: %s" % (
        player, median, " ".join(values)))
PY
}

restart_ogg() {
    sleep 6
    kill "$(cat "$work/opus96.ogg.pid")"
    sleep 8
    source_ogg opus96.ogg -c:a libopus -b:a 96k
}
restart_mp3() {
    sleep 8
    kill "$(cat "$work/live.mp3.pid")"
    sleep 2
    source_mp3
}

echo "$(icecast2 -v 2>&1 | head -1) on port $ice; $play"
printf '%-14s %6s %7s %7s %6s %5s  %s\n' row first silence longest last conns titles
source_ogg opus96.ogg -c:a libopus -b:a 96k
source_ogg opus48.ogg -c:a libopus -b:a 48k
source_ogg vorbisq0.ogg -c:a libvorbis -q:a 0
source_ogg flac.ogg -c:a flac
"$here/ogg_source.py" "$base/titles.ogg" bench "$work"/songs/v?.ogg </dev/null \
    >>"$work/sources.log" 2>&1 &
echo $! >>"$work/pids"
source_mp3
set_titles </dev/null >/dev/null 2>&1 &
echo $! >>"$work/pids"
sleep 8
run "opus restart" 30 "$base/opus96.ogg" restart_ogg
kill "$(cat "$work/opus96.ogg.pid")"
sleep 1
source_ogg opus96.ogg -c:a libopus -b:a 96k
sleep 1.5
run "opus early" 10 "$base/opus96.ogg"
fresh_first_sound
run "opus 48k" 60 "$base/opus48.ogg"
run "vorbis q0" 60 "$base/vorbisq0.ogg"
run "flac" 15 "$base/flac.ogg"
run "titles" 12 "$base/titles.ogg"
run "mp3 restart" 25 "$base/live.mp3" restart_mp3
