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
. "$(dirname "$0")/common.sh"  # here, mpv_disk, bench_scratch, the Icecast helpers
build=$(realpath "${1:-$here/../build/default}")
play=${PLAY:-$build/tools/velora-play/velora-play}
check=$build/sim/velora-sound-check
rounds=${ROUNDS:-4}
seconds=${SECONDS_:-8}
phase=${PHASE:-1.5}
ice=$((21600 + RANDOM % 1000))
base="http://127.0.0.1:$ice"
bench_scratch
icecast_config "$work/ice" "$ice"
start_icecast "$work/ice" "$ice"
busy_loops "${BUSY:-0}"

# source ROW MOUNT: a live source of ROW's codec on MOUNT; its pid in $work/MOUNT.pid.
source() {
    local row=$1 mount=$2
    case $row in
        opus) live_tone_source "$ice" "$mount" audio/ogg ogg -c:a libopus -b:a 96k ;;
        vorbis) live_tone_source "$ice" "$mount" audio/ogg ogg -c:a libvorbis -q:a 4 ;;
        flac) live_tone_source "$ice" "$mount" audio/ogg ogg -c:a flac ;;
        mp3) live_tone_source "$ice" "$mount" audio/mpeg mp3 -c:a libmp3lame -b:a 128k ;;
    esac
    wait_mount "$ice" "$mount"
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
            kill "$(cat "$work/$mount.pid")" 2>/dev/null || true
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
