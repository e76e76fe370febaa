#!/usr/bin/env bash
# What a paused live stream costs: pause-bench plays a real Icecast 2 mount of 128 kbps
# MP3 (fed at real time by ffmpeg) with a time-shift store, pauses it for a while, and
# reports resident memory when the pause begins and ends, the wake-ups of each thread
# while paused (the sound device asleep), and how far behind live the listener is after
# resuming. Beside it, tests/audio/realserver/time_shift_test.py pauses velora-play as long
# on live MP3 and AAC mounts of the sweep (a time code) and tells how much of the
# programme was lost or heard twice across the pause (frames; the fades' 20 ms overlap
# shows as about -880).
#
# Usage: bench/pause-cost.sh [build-dir] [pause-seconds]   (default build/default, 60 s).
# Installs icecast2 and ffmpeg when missing (scripts/bench-packages.txt).
set -euo pipefail
. "$(dirname "$0")/common.sh"  # here, wait_port, icecast_config, start_icecast,
                               # icecast_mp3_source
"$here/../scripts/install-deps.sh" "$here/../scripts/bench-packages.txt" >/dev/null
build=$(cd "${1:-$here/../build/default}" && pwd)
pause=${2:-60}
work=$(mktemp -d)
ice=$((19600 + RANDOM % 1000))
pids=()
cleanup() {
    if [ -f "$work/ice/pid" ]; then kill "$(cat "$work/ice/pid")" 2>/dev/null || true; fi
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

icecast_config "$work/ice" "$ice"
start_icecast "$work/ice" "$ice"
icecast_mp3_source "$ice" "$work/ffmpeg.log"
pids+=("$mp3_source_pid")
sleep 5  # a burst's worth of audio on the mount

VELORA_REALSERVER_ROWS=pause python3 "$here/../tests/audio/realserver/time_shift_test.py" \
    "$build/tools/velora-play/velora-play" "$build/sim/velora-sound-check" "$pause" \
    >"$work/timecode.txt" 2>&1 &
timecode=$!
pids+=("$timecode")
SDL_AUDIODRIVER=dummy "$build/bench/pause-bench" "http://127.0.0.1:$ice/live.mp3" \
    "$work/timeshift" 10 "$pause"
wait "$timecode" || true
echo "time code across the pause:"
cat "$work/timecode.txt"
