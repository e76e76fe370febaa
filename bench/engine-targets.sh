#!/usr/bin/env bash
# The engine's targets on a real Icecast 2 mount of 128 kbps MP3 fed at real time by
# ffmpeg, all in one run on one machine, so the ratios compare like with like:
#
#   - steady state, 10-50 s after spawn: wake-ups a second (voluntary context switches of
#     every thread), CPU seconds (each thread's time on a CPU in nanoseconds, so that a few
#     hundredths of a second compare; steady_run.py) and peak RSS of our driver velora-play, of the
#     whole program (window offscreen, the station from velora-sim's directory), of
#     `mpg123 -o dummy` (the same decoder library: our floor) and of `mpv --ao=null`;
#   - start-up, spawn to 10 s: the same of each, reported apart;
#   - first sound: seconds from exec to the first audible sample written through SDL's
#     disk driver (bench/first_sound.py), for the whole program, velora-play and mpv.
#
# Our players use SDL's dummy driver for the steady state, which keeps real time as a
# device would. Each figure is the median of the rounds (two by default: with two, their
# mean). The summary checks the targets: velora-play no more wake-ups than mpg123 and at
# most 1.2x its CPU; the whole program no more wake-ups than mpg123, at most 1.5x its CPU
# and at most 0.6x mpv's peak RSS; the program's start-up wake-ups at most half of those
# of the engine before its single I/O thread (STARTUP_BEFORE, wake-ups a second; by default
# the figure in bench/results.md); its first sound at most 0.8x mpv's.
#
# With RUN_TIMED_THREADS=1 each steady-state run also lists the wake-ups of every thread
# by name.
#
# Usage: bench/engine-targets.sh [build-dir] [rounds]   (default build/default, 2 rounds).
# Installs mpg123, mpv, icecast2 and ffmpeg when missing (scripts/bench-packages.txt).
set -euo pipefail
. "$(dirname "$0")/common.sh"  # here, wait_port, icecast_config, start_icecast,
                               # icecast_mp3_source, program_command, sim_extra_station
"$here/../scripts/install-deps.sh" "$here/../scripts/bench-packages.txt" >/dev/null
build=$(cd "${1:-$here/../build/default}" && pwd)
rounds=${2:-2}
work=$(mktemp -d)
ice=$((19600 + RANDOM % 1000))
port=$((ice + 1000))
url="http://127.0.0.1:$ice/live.mp3"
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
# The directory's first extra station is the Icecast mount.
"$build/sim/velora-sim" --port "$port" --station "Icecast=$url" >/dev/null 2>&1 &
pids+=($!)
wait_port "$port"
sleep 5  # a burst's worth of audio on the mount

results="$work/results"
steady() {  # steady LABEL COMMAND...: one steady-state run, its line kept in the results
    local label=$1 line
    shift
    line=$(SDL_AUDIODRIVER=dummy "$here/steady_run.py" 10 50 -- "$@")
    printf '  %-12s %s\n' "$label" "$line"
    printf '%s %s\n' "$label" "${line%%$'\n'*}" >>"$results"
}
first() {  # first LABEL COMMAND...: one first-sound run, kept in the results
    local label=$1 seconds
    shift
    seconds=$("$here/first_sound.py" 15 -- "$@")
    printf '  %-12s first_sound_s=%s\n' "$label" "$seconds"
    [ "$seconds" = none ] || printf '%s first_sound_s=%s\n' "$label" "$seconds" >>"$results"
}

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds;" \
    "$(icecast2 -v 2>&1 | head -1), $url"
for round in $(seq "$rounds"); do
    echo "round $round"
    program_command "$build" "$work/app-$round" "$sim_extra_station" "$port"
    steady velora-play "$build/tools/velora-play/velora-play" "$url" --seconds 60
    steady mpg123 mpg123 -q -o dummy "$url"
    steady mpv mpv --no-config --ao=null --no-video "$url"
    steady program "${program[@]}"
    first program "${program[@]}"
    first velora-play "$build/tools/velora-play/velora-play" "$url" --seconds 5
    first mpv mpv --no-config --ao=sdl --no-video "$url"
done

python3 - "$results" "${STARTUP_BEFORE:-113}" <<'PY'
import re, statistics, sys
runs = {}
for line in open(sys.argv[1]):
    label, rest = line.split(None, 1)
    for key, value in re.findall(r"(\w+)=([\d.]+)", rest):
        runs.setdefault((label, key), []).append(float(value))
def fig(label, key):
    values = runs.get((label, key))
    return statistics.median(values) if values else None

print("\nmedians (steady state 10-50 s; start-up 0-10 s)")
print("  %-12s %9s %7s %8s %10s %9s %8s" % (
    "", "wakeups/s", "cpu_s", "rss_mb", "startup/s", "start_cpu", "first_s"))
for label in ("velora-play", "program", "mpg123", "mpv"):
    cells = [fig(label, k) for k in ("wakeups_per_s", "cpu_s", "rss_mb",
                                      "startup_wakeups_per_s", "startup_cpu_s",
                                      "first_sound_s")]
    print("  %-12s %9s %7s %8s %10s %9s %8s" % ((label,) + tuple(
        "-" if c is None else "%.3g" % c for c in cells)))

print("\ntargets")
def target(text, ours, theirs, limit):
    if ours is None or not theirs:
        print("  %-44s n/a" % text)
        return
    ratio = ours / theirs
    print("  %-44s %6.2fx (<= %.2fx)  %s" % (
        text, ratio, limit, "met" if ratio <= limit else "NOT MET"))
target("velora-play wake-ups / mpg123's", fig("velora-play", "wakeups_per_s"),
       fig("mpg123", "wakeups_per_s"), 1.0)
target("velora-play CPU / mpg123's", fig("velora-play", "cpu_s"), fig("mpg123", "cpu_s"), 1.2)
target("program wake-ups / mpg123's", fig("program", "wakeups_per_s"),
       fig("mpg123", "wakeups_per_s"), 1.0)
target("program CPU / mpg123's", fig("program", "cpu_s"), fig("mpg123", "cpu_s"), 1.5)
target("program peak RSS / mpv's", fig("program", "rss_mb"), fig("mpv", "rss_mb"), 0.6)
before = float(sys.argv[2])
target("program start-up wake-ups / before (%.0f/s)" % before,
       fig("program", "startup_wakeups_per_s"), before, 0.5)
target("program first sound / mpv's", fig("program", "first_sound_s"),
       fig("mpv", "first_sound_s"), 0.8)
target("velora-play first sound / mpv's", fig("velora-play", "first_sound_s"),
       fig("mpv", "first_sound_s"), 0.8)
PY
