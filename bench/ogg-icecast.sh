#!/usr/bin/env bash
# velora-play beside mpv against Ogg as a real Icecast 2 serves it, fed by ffmpeg and
# bench/ogg_source.py, measured from outside (what each player wrote through SDL's disk
# driver, counted by velora-sound-check, the server's access log and what the player
# printed), each row played by velora-play and then by mpv:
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
# Figures: first sound (seconds from exec, the device's opening included), seconds
# of silence, the longest gap, the last sound, the connections the server accepted for
# the run and the titles reported (velora-play: "heard:" lines, blank ones counted; mpv:
# the tags and ICY titles it printed).
#
# Usage: bench/ogg-icecast.sh [velora-play] [velora-sound-check]
# (default: build/default's; ONLY=ROW runs one row; ROUNDS=N first-sound rounds;
# PLAYERS="velora" leaves mpv out; LOGS=DIR keeps what each player printed, velora-play's
# log included, as DIR/ROW-PLAYER.txt). Icecast runs privately on a random port.
set -euo pipefail
. "$(dirname "$0")/common.sh"  # here, mpv_disk, bench_scratch, the Icecast helpers
play=$(realpath "${1:-$here/../build/default/tools/velora-play/velora-play}")
check=$(realpath "${2:-$here/../build/default/sim/velora-sound-check}")
read -ra players <<<"${PLAYERS:-velora mpv}"
ice=$((20600 + RANDOM % 1000))
base="http://127.0.0.1:$ice"
bench_scratch
icecast_config "$work/ice" "$ice"
start_icecast "$work/ice" "$ice"

# source_ogg MOUNT OPTIONS...: a live tone (bench/common.sh) in Ogg on MOUNT.
source_ogg() {
    local mount=$1
    shift
    live_tone_source "$ice" "$mount" audio/ogg ogg "$@"
}
source_mp3() {
    icecast_mp3_source "$ice" "$work/sources.log"
    echo "$mp3_source_pid" | tee -a "$work/pids" >"$work/live.mp3.pid"
}

mkdir -p "$work/songs"
for n in 1 2; do
    ffmpeg -loglevel error -f lavfi -i "sine=frequency=$((330 + 110 * n)):duration=4" \
        -af "afade=t=in:d=0.02,afade=t=out:st=3.98:d=0.02,aformat=channel_layouts=stereo" \
        -ar 44100 -c:a libvorbis -q:a 4 -metadata artist="A;B 'N'" -metadata title="Song; $n" \
        "$work/songs/v$n.ogg"
done

# run ROW SECONDS URL [AFTER...]: plays URL for SECONDS with each player (or those in
# RUN_PLAYERS) in turn, running AFTER in the background beside each and waiting PAUSE
# seconds (default 0) after each, and prints a line per player.
run() {
    local row=$1 seconds=$2 url=$3
    shift 3
    if [ -n "${ONLY:-}" ] && [ "$row" != "$ONLY" ]; then return; fi
    local player mount=${url##*/}
    for player in ${RUN_PLAYERS:-${players[@]}}; do
        local after="" before command
        before=$(icecast_connections "$ice" "$mount")
        if [ $# -gt 0 ]; then
            "$@" &
            after=$!
        fi
        if [ "$player" = velora ]; then
            command=(env VELORA_AUDIO_LOG=1 "$play" "$url" --seconds "$seconds")
        else
            command=("${mpv_disk[@]}" "--length=$seconds" "$url")
        fi
        local timing f titles connections
        timing=$("$here/network_run.py" "$seconds" "$work/run.raw" "$work/out.txt" -- \
            sh -c 'exec "$0" "$@" 2>&1' "${command[@]}")
        if [ -n "$after" ]; then wait "$after"; fi
        if [ -n "${LOGS:-}" ]; then cp "$work/out.txt" "$LOGS/${row// /-}-$player.txt"; fi
        f=$("$check" "$work/run.raw" 2>/dev/null || echo "first_sound=-1")
        connections=$(($(icecast_connections "$ice" "$mount") - before))
        if [ "$player" = velora ]; then
            titles=$(grep -ao 'heard: .*' "$work/out.txt" | sed 's/^heard: //' | paste -sd'|' || true)
        else
            titles=$(grep -aoE '^ *(icy-title|Title|Artist): .*' "$work/out.txt" |
                sed 's/^ *//' | paste -sd'|' || true)
        fi
        python3 - "$row" "$player" "$timing" "$f" "$connections" "$titles" <<'PY'
import sys
row, player, timing, figures, connections, titles = sys.argv[1:]
f = {k: float(v) for k, v in (kv.split("=") for kv in figures.split())}
opened = float(timing.split()[0])
if f.get("first_sound", -1) >= 0 and opened >= 0:
    f["first_sound"] += opened
blank = titles.count("StreamTitle='';") + sum(1 for t in titles.split("|") if t == "icy-title: ")
print("%-14s %-6s %6.2f %7.2f %7.2f %6.1f %5s  %d blank; %s" % (row, player,
      f.get("first_sound", -1), f.get("silence", 0), f.get("longest_gap", 0),
      f.get("last_sound", -1), connections, blank,
      titles.replace("StreamTitle='';", "(blank)")[-150:]))
PY
        sleep "${PAUSE:-0}"
    done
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
            wait_mount "$ice" "$mount"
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

# restart_ogg: the Opus source killed 6 s from now and started again 8 s later.
restart_ogg() {
    sleep 6
    kill "$(cat "$work/opus96.ogg.pid")"
    sleep 8
    source_ogg opus96.ogg -c:a libopus -b:a 96k
}
# fresh_opus: the Opus source started afresh 1.5 s before the player.
fresh_opus() {
    kill "$(cat "$work/opus96.ogg.pid")"
    sleep 1
    source_ogg opus96.ogg -c:a libopus -b:a 96k
    wait_mount "$ice" opus96.ogg
    sleep 1.5
}
restart_mp3() {
    sleep 8
    kill "$(cat "$work/live.mp3.pid")"
    sleep 2
    source_mp3
}

echo "$(icecast2 -v 2>&1 | head -1) on port $ice; $play"
printf '%-14s %-6s %6s %7s %7s %6s %5s  %s\n' row player first silence longest last conns \
    titles
source_ogg opus96.ogg -c:a libopus -b:a 96k
source_ogg opus48.ogg -c:a libopus -b:a 48k
source_ogg vorbisq0.ogg -c:a libvorbis -q:a 0
source_ogg flac.ogg -c:a flac
"$here/ogg_source.py" "$base/titles.ogg" bench "$work"/songs/v?.ogg </dev/null \
    >>"$work/sources.log" 2>&1 &
echo $! >>"$work/pids"
source_mp3
icecast_titles "$ice" live.mp3 2 </dev/null >/dev/null 2>&1 &
echo $! >>"$work/pids"
sleep 8
PAUSE=8 run "opus restart" 30 "$base/opus96.ogg" restart_ogg
for player in "${players[@]}"; do
    fresh_opus
    RUN_PLAYERS=$player run "opus early" 10 "$base/opus96.ogg"
done
fresh_first_sound
run "opus 48k" 60 "$base/opus48.ogg"
run "vorbis q0" 60 "$base/vorbisq0.ogg"
run "flac" 15 "$base/flac.ogg"
run "titles" 12 "$base/titles.ogg"
PAUSE=4 run "mp3 restart" 25 "$base/live.mp3" restart_mp3
