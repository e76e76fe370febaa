#!/usr/bin/env bash
# First sound: seconds from exec to the first non-silent sample written through SDL's
# `disk` driver (bench/first_sound.py), for our program and for mpv started the same way
# (`mpv --no-config --ao=sdl`), in alternating rounds.
#
#   - the simulator's Icecast-style live mount (/stream/turku, 64 KB burst): the whole
#     program (window offscreen, the directory and station from velora-sim, no advert),
#     our engine's driver velora-play, and mpv;
#   - a real Icecast 2 fed by ffmpeg, when both are installed: the whole program (the
#     simulator's directory lists the Icecast mount as its first extra station),
#     velora-play and mpv.
#
# Usage: bench/first-sound.sh [build-dir] [rounds]   (default build/default, 5 rounds).
# Installs mpv, icecast2 and ffmpeg when missing (scripts/bench-packages.txt).
set -euo pipefail
. "$(dirname "$0")/common.sh"  # here, wait_port, icecast_config, start_icecast,
                               # icecast_mp3_source, program_command, sim_extra_station
"$here/../scripts/install-deps.sh" "$here/../scripts/bench-packages.txt"
build=$(cd "${1:-$here/../build/default}" && pwd)
rounds=${2:-5}
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

port=$((18600 + RANDOM % 1000))
ice=$((port + 1000))
ice_url="http://127.0.0.1:$ice/live.mp3"
"$build/sim/velora-sim" --port "$port" --station "Icecast=$ice_url" >/dev/null 2>&1 &
pids+=($!)
wait_port "$port"

# program_for INDEX: sets `program` to the command of the whole program, from a folder of
# its own, starting station INDEX (1: the simulator's live mount, without an advert;
# $sim_extra_station: the Icecast mount).
program_for() {
    program_command "$build" "$work/app$1" "$1" "$port"
}

measure() {  # measure LABEL COMMAND...: one line with every round and the median
    local label=$1
    shift
    local times=()
    for _ in $(seq "$rounds"); do
        times+=("$("$here/first_sound.py" 15 -- "$@")")
    done
    python3 - "$label" "${times[@]}" <<'PY'
import statistics, sys
label, values = sys.argv[1], sys.argv[2:]
numbers = [float(v) for v in values if v != "none"]
median = f"{statistics.median(numbers):.3f}" if numbers else "none"
print(f"  {label:<14} median {median} s   rounds: {' '.join(values)}")
PY
}

echo "$(nproc) cores, $rounds rounds each"
sim_url="http://127.0.0.1:$port/stream/turku"
echo "simulator, $sim_url"
program_for 1
measure program "${program[@]}"
measure velora-play "$build/tools/velora-play/velora-play" "$sim_url"
measure mpv mpv --no-config --ao=sdl "$sim_url"

if command -v icecast2 >/dev/null && command -v ffmpeg >/dev/null; then
    icecast_config "$work/ice" "$ice"
    start_icecast "$work/ice" "$ice"
    pids+=("$(cat "$work/ice/pid")")
    icecast_mp3_source "$ice" /dev/null
    pids+=("$mp3_source_pid")
    sleep 5  # a burst's worth of audio on the mount
    echo "icecast2, $ice_url"
    program_for "$sim_extra_station"
    measure program "${program[@]}"
    measure velora-play "$build/tools/velora-play/velora-play" "$ice_url"
    measure mpv mpv --no-config --ao=sdl "$ice_url"
else
    echo "icecast2 or ffmpeg not installed: no real-server figures"
fi
