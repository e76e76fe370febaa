#!/usr/bin/env bash
# Plays the simulator's 128 kbps MP3 mounts for a fixed time through our driver
# (velora-play), through mpg123 (the same decoder library: our floor), through mpv and
# through the whole program (window offscreen), then its HLS and Ogg mounts through our
# driver and mpv, and reports CPU seconds (user+sys), peak RSS, wake-ups per second
# (voluntary context switches of all threads over the run) and time to first audio of
# each, then the ratios the engine is held to.
#
# Time to first audio: our driver waits for the same 76 % buffer fill as a station run
# and reports when the first audio went to the device; mpg123 and mpv are timed to the
# line each prints when its audio output starts (the program prints none: n/a).
#
# With RUN_TIMED_THREADS=1 each run also lists the wake-ups of every thread by name (the
# engine names its threads velora-io, -link, -decoder, -dispatch, -janitor, -output).
#
# Usage: bench/compare-players.sh [build-dir] [seconds] [mounts...]
#   (default build/default, 30 s, mounts pop pop-noburst pop-trickle). Installs mpg123,
#   mpv and GNU time when missing (scripts/bench-packages.txt).
set -euo pipefail
. "$(dirname "$0")/common.sh"  # here, wait_port, program_command
"$here/../scripts/install-deps.sh" "$here/../scripts/bench-packages.txt" >/dev/null
build=$(cd "${1:-$here/../build/default}" && pwd)
seconds=${2:-30}
shift $(($# > 2 ? 2 : $#))
mounts=("$@")
[ ${#mounts[@]} -gt 0 ] || mounts=(pop pop-noburst pop-trickle)
port=$((18600 + RANDOM % 1000))
work=$(mktemp -d)

"$build/sim/velora-sim" --port "$port" >/dev/null 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -rf "$work"' EXIT
wait_port "$port"

results="$work/results"
run() {  # run LABEL MOUNT PATTERN COMMAND...
    local label=$1 mount=$2 pattern=$3
    shift 3
    local line
    line=$(SDL_AUDIODRIVER=dummy "$here/run_timed.py" "$seconds" "$pattern" -- "$@")
    printf '%-12s %-14s %s\n' "$label" "$mount" "$line"
    printf '%s %s %s\n' "$label" "$mount" "${line%%$'\n'*}" >>"$results"
}

echo "$seconds s per run on $(nproc) cores; mounts of velora-sim on port $port"
for mount in "${mounts[@]}"; do
    url="http://127.0.0.1:$port/stream/$mount"
    run velora-play "$mount" 'first audio' "$build/tools/velora-play/velora-play" "$url" --seconds "$seconds"
    run mpg123 "$mount" '^MPEG 1\.0' mpg123 -v -o dummy "$url"
    run mpv "$mount" '^AO: ' mpv --no-config --ao=null "$url"
    if [ -x "$build/app/diraz-velora" ]; then
        # A simulator of its own whose extra station is this mount.
        pport=$((port + 1 + RANDOM % 500))
        "$build/sim/velora-sim" --port "$pport" --station "Bench=$url" >/dev/null 2>&1 &
        psim=$!
        wait_port "$pport"
        program_command "$build" "$work/app-$mount" "$sim_extra_station" "$pport"
        run program "$mount" '^$never' "${program[@]}"
        kill $psim 2>/dev/null || true
        wait $psim 2>/dev/null || true
    fi
done
# What mpg123 does not play: HLS (AAC in MPEG-TS, rolling segments) and chained Ogg.
for mount in hls/master.m3u8 stream/ogg-vorbis stream/ogg-opus; do
    url="http://127.0.0.1:$port/$mount"
    run velora-play "$mount" 'first audio' "$build/tools/velora-play/velora-play" "$url" --seconds "$seconds"
    run mpv "$mount" '^AO: ' mpv --no-config --ao=null "$url"
done

python3 - "$results" <<'PY'
import re, sys
rows = {}
for line in open(sys.argv[1]):
    label, mount, rest = line.split(None, 2)
    rows[(label, mount)] = {k: float(v) for k, v in re.findall(r"(\w+)=([\d.]+)", rest)}
print("\nratios (goal): velora-play wake-ups/s (<= 25), CPU / mpg123's (<= 2);"
      " program wake-ups/s (<= 35), CPU / mpv's (<= 0.35), RSS / mpv's (<= 0.7)")
for mount in dict.fromkeys(m for _, m in rows):
    v, g, m, p = (rows.get((l, mount)) for l in ("velora-play", "mpg123", "mpv", "program"))
    def ratio(a, b, key):
        return "%.2f" % (a[key] / b[key]) if a and b and b.get(key) else "n/a"
    parts = ["%-14s" % mount]
    if v:
        parts.append("velora-play %.1f/s cpu x%s" % (v["wakeups_per_s"], ratio(v, g, "cpu_s")))
    if p:
        parts.append("program %.1f/s cpu x%s rss x%s" % (
            p["wakeups_per_s"], ratio(p, m, "cpu_s"), ratio(p, m, "rss_mb")))
    print("  ".join(parts))
PY
