#!/usr/bin/env bash
# Clock drift on a real run: velora-play on the simulator's 128 kbps MP3 mount paced a
# little off real time (the server's clock fast or slow against the sound card's), for
# some minutes each, side by side. The engine logs the cushion and the playback rate its
# drift control chose every 30 s; the table shows how the rate finds the server's pace
# while the cushion stays near the level it started with.
#
# The sound card is a null sink of a private PulseAudio server, which plays in step with
# the system clock as a real card does. (SDL's dummy and disk outputs cannot stand in for
# it: they wait whole milliseconds per buffer and so run several thousand ppm fast.)
#
# Usage: bench/drift.sh [build-dir] [minutes] [pace...]
#   (default build/default, 10 minutes, paces 1.0005 and 0.9995: 500 ppm either way)
#   Installs PulseAudio when missing (scripts/bench-packages.txt).
set -euo pipefail
. "$(dirname "$0")/common.sh"  # here, wait_port
"$here/../scripts/install-deps.sh" "$here/../scripts/bench-packages.txt" >/dev/null
build=$(cd "${1:-$here/../build/default}" && pwd)
minutes=${2:-10}
shift $(($# > 2 ? 2 : $#))
paces=("$@")
[ ${#paces[@]} -gt 0 ] || paces=(1.0005 0.9995)
port=$((18700 + RANDOM % 200))
work=$(mktemp -d)

"$build/sim/velora-sim" --port "$port" >/dev/null 2>&1 &
sim=$!
# The sound server's own folder: its socket, and HOME for its cookie.
export XDG_RUNTIME_DIR=$work HOME=$work
printf 'load-module module-null-sink sink_name=drift\nload-module module-native-protocol-unix\nset-default-sink drift\n' \
    >"$work/default.pa"
pulseaudio -n -F "$work/default.pa" --exit-idle-time=-1 --daemonize=no --use-pid-file=no \
    --log-target=file:"$work/pulse.log" &
pulse=$!
trap 'kill $sim $pulse 2>/dev/null || true; rm -rf "$work"' EXIT
wait_port "$port"
for _ in $(seq 100); do
    [ -S "$work/pulse/native" ] && break
    sleep 0.1
done

for pace in "${paces[@]}"; do
    SDL_AUDIODRIVER=pulseaudio VELORA_AUDIO_LOG=1 nice -n 10 "$build/tools/velora-play/velora-play" \
        "http://127.0.0.1:$port/stream/pop?pace=$pace" --seconds $((minutes * 60)) \
        >/dev/null 2>"$work/$pace.log" &
done
wait $(jobs -p | grep -v -x -e "$sim" -e "$pulse") 2>/dev/null || true

echo "$minutes min per run; /stream/pop of velora-sim paced off real time"
for pace in "${paces[@]}"; do
    ppm=$(python3 -c "print(round(($pace - 1) * 1e6))")
    echo "server pace $pace ($ppm ppm): seconds, cushion s, playback rate"
    python3 - "$work/$pace.log" <<'PY'
import re, sys
for line in open(sys.argv[1]):
    m = re.search(r"\[\s*([\d.]+)\].*cushion ([\d.]+) s \(keeping ([\d.]+) s\), playback rate ([\d.]+)", line)
    if m:
        print("  %7.0f %6s (target %s) %s" % (float(m.group(1)), m.group(2), m.group(3), m.group(4)))
PY
done
