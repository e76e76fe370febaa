#!/usr/bin/env bash
# The start of a station on a fresh Icecast 2 mount, per codec, velora-play beside mpv:
# each round starts a live source (ffmpeg, a tone over faint noise) on a mount of its own,
# waits PHASE seconds (default 1.5: Icecast then holds about one page of an Ogg source),
# and plays it for SECONDS (default 8) through SDL's disk driver. velora-sound-check
# reads what was written: the first sound (from exec: the device's opening plus the
# first sound in the file), the silences between the first and the last sound, the
# longest one. Rows: opus (96 kbit/s, a page a second), vorbis (q4), flac (pages of about
# 0.77 s, 60 KB each: Icecast's 64 KB burst holds one) and mp3 (128 kbit/s, small
# frames). BUSY=N runs N busy loops beside it all (`yes > /dev/null`).
#
# Usage: bench/fresh-mounts.sh [build-dir]   (ROUNDS=N, default 4; ONLY=ROW; SECONDS_=N;
# PHASE=S; PLAY=another velora-play). Prints a line per run and the medians per row and player.
set -euo pipefail
. "$(dirname "$0")/common.sh"  # here, mpv_disk, icecast_config, start_icecast
build=$(realpath "${1:-$here/../build/default}")
play=${PLAY:-$build/tools/velora-play/velora-play}
check=$build/sim/velora-sound-check
rounds=${ROUNDS:-4}
seconds=${SECONDS_:-8}
phase=${PHASE:-1.5}
work=$(mktemp -d)
ice=$((21600 + RANDOM % 1000))
base="http://127.0.0.1:$ice"
touch "$work/pids"
cleanup() {
    if [ -f "$work/ice/pid" ]; then kill -9 "$(cat "$work/ice/pid")" 2>/dev/null || true; fi
    while read -r p; do kill "$p" 2>/dev/null || true; done <"$work/pids"
    rm -rf "$work"
}
trap cleanup EXIT

icecast_config "$work/ice" "$ice"
start_icecast "$work/ice" "$ice"
for _ in $(seq "${BUSY:-0}"); do
    yes >/dev/null &
    echo $! >>"$work/pids"
done

# source ROW MOUNT: a live source of ROW's codec on MOUNT; its pid in $work/source.pid.
source() {
    local row=$1 mount=$2 codec format=ogg type=audio/ogg
    case $row in
        opus) codec=(-c:a libopus -b:a 96k) ;;
        vorbis) codec=(-c:a libvorbis -q:a 4) ;;
        flac) codec=(-c:a flac) ;;
        mp3) codec=(-c:a libmp3lame -b:a 128k) format=mp3 type=audio/mpeg ;;
    esac
    ffmpeg -loglevel error -re -f lavfi -i "sine=frequency=440:sample_rate=48000" \
        -f lavfi -i "anoisesrc=color=pink:amplitude=0.003:sample_rate=48000" -filter_complex \
        "[0]volume=0.5[t];[t][1]amix=inputs=2:normalize=0,aformat=channel_layouts=stereo" \
        "${codec[@]}" -content_type "$type" -f "$format" \
        "icecast://source:bench@127.0.0.1:$ice/$mount" </dev/null >>"$work/sources.log" 2>&1 &
    echo $! | tee -a "$work/pids" >"$work/source.pid"
    for _ in $(seq 100); do  # until the source is on the mount (10 s at most)
        curl -sf -u admin:bench "$base/admin/listmounts" | grep -q "/$mount" && break
        sleep 0.1
    done
}

results=()
printf '%-7s %-7s %5s %6s %5s %8s %8s\n' row player round first gaps silence longest
for row in opus vorbis flac mp3; do
    if [ -n "${ONLY:-}" ] && [ "$row" != "$ONLY" ]; then continue; fi
    for r in $(seq "$rounds"); do
        for player in velora mpv; do
            mount="$row-$r-$player"
            source "$row" "$mount"
            sleep "$phase"
            if [ "$player" = velora ]; then
                command=("$play" "$base/$mount" --seconds "$seconds")
            else
                command=("${mpv_disk[@]}" "--length=$seconds" "$base/$mount")
            fi
            timing=$("$here/network_run.py" $((seconds + 3)) "$work/run.raw" -- "${command[@]}")
            kill "$(cat "$work/source.pid")" 2>/dev/null || true
            figures=$("$check" "$work/run.raw" 2>/dev/null || echo "first_sound=-1")
            line=$(python3 - "$row" "$player" "$r" "$timing" "$figures" <<'PY'
import sys
row, player, r, timing, figures = sys.argv[1:]
opened = float(timing.split()[0])
f = {k: float(v) for k, v in (kv.split("=") for kv in figures.split())}
first = opened + f["first_sound"] if f.get("first_sound", -1) >= 0 and opened >= 0 else -1
print("%-7s %-7s %5s %6.2f %5d %8.2f %8.2f" % (row, player, r, first, f.get("gaps", 0),
      f.get("silence", 0), f.get("longest_gap", 0)))
PY
            )
            echo "$line"
            results+=("$line")
        done
    done
done
printf '%s\n' "${results[@]}" | python3 -c '
import statistics, sys
rows = {}
for line in sys.stdin:
    row, player, _, first, gaps, silence, _ = line.split()
    rows.setdefault((row, player), []).append((float(first), int(gaps), float(silence)))
print("median first sound, runs with a gap, seconds of silence in all (busy loops: %s)"
      % sys.argv[1])
for (row, player), runs in rows.items():
    firsts = [f for f, _, _ in runs if f >= 0]
    print("%-7s %-7s first %s s  gaps in %d of %d runs  silence %.2f s" % (
        row, player, "%.2f" % statistics.median(firsts) if firsts else "none",
        sum(1 for _, g, _ in runs if g), len(runs), sum(s for _, _, s in runs)))
' "${BUSY:-0}"
