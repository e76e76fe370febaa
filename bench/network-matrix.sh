#!/usr/bin/env bash
# The player on impaired networks beside mpv: for each impairment profile of the
# simulator, 60 s of the 128 kbps MP3 mount (64 KB burst) through velora-play and through
# mpv, both writing what they play through SDL's disk driver, and the samples counted:
# gaps (silences of 10 ms or more between sounds), seconds of silence, the longest gap
# (sound back after a drop), clicks (steps a sine cannot make), first sound (seconds from
# start, device opening included), played (where the last sound ends: a player that gave
# up stops early), and mpv's own cache pauses from its log.
#
# Usage: bench/network-matrix.sh [build-dir] [seconds]   (default build/default, 60 s)
# Installs mpv when missing (scripts/bench-packages.txt). Takes about 2 × 11 × seconds.
set -euo pipefail
. "$(dirname "$0")/common.sh"  # here, wait_port
"$here/../scripts/install-deps.sh" "$here/../scripts/bench-packages.txt" >/dev/null
build=$(cd "${1:-$here/../build/default}" && pwd)
seconds=${2:-60}
port=$((17600 + RANDOM % 900))
work=$(mktemp -d)

"$build/sim/velora-sim" --port "$port" >/dev/null 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -rf "$work"' EXIT
wait_port "$port"

profiles=(
    "none|"
    "pause 1 s|pause=15:1"
    "pause 3 s|pause=15:3"
    "pause 6 s|pause=15:6"
    "pause 10 s|pause=15:10"
    "cap 0.97|cap=0.97"
    "cap 0.90|cap=0.90"
    "jitter 500 ms|jitter=500"
    "drop, back at once|drop=15"
    "drop, away 3 s|drop=15&away=3"
    "pace 0.5 % slow|pace=0.995"
)

check() {  # check FILE OPENED: one table row's figures
    local figures
    figures=$("$build/sim/velora-sound-check" "$1")
    python3 - "$2" "$figures" <<'PY'
import sys
opened = float(sys.argv[1])
f = dict(kv.split("=") for kv in sys.argv[2].split())
first = float(f["first_sound"])
first = "-" if first < 0 or opened < 0 else "%.2f" % (opened + first)
print("%4s %7s %7s %6s %6s %6s" % (f["gaps"], f["silence"], f["longest_gap"], f["clicks"], first,
                                   f["last_sound"]))
PY
}

echo "$seconds s per run on $(nproc) cores; /stream/pop of velora-sim on port $port"
printf '%-20s %-7s %4s %7s %7s %6s %6s %6s %s\n' profile player gaps silence longest clicks \
    first played "cache pauses"
for entry in "${profiles[@]}"; do
    name=${entry%%|*}
    query=${entry#*|}
    for player in velora mpv; do
        url="http://127.0.0.1:$port/stream/pop?run=$player${query:+&$query}"
        raw="$work/run.raw"
        if [ "$player" = velora ]; then
            opened=$("$here/network_run.py" "$seconds" "$raw" -- \
                "$build/tools/velora-play/velora-play" "$url" --seconds "$seconds")
            pauses="-"
        else
            log="$work/mpv.log"
            rm -f "$log"
            opened=$("$here/network_run.py" "$seconds" "$raw" -- \
                mpv --no-config --ao=sdl --audio-format=float --audio-samplerate=44100 \
                --audio-channels=stereo --no-video --log-file="$log" "$url")
            pauses=$(grep -c "Enter buffering" "$log" 2>/dev/null || true)
        fi
        printf '%-20s %-7s %s %s\n' "$name" "$player" "$(check "$raw" "$opened")" "$pauses"
    done
done
