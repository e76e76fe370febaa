#!/usr/bin/env bash
# Clock drift on a real run: velora-play on the simulator's 128 kbps MP3 mount paced a
# little off real time (the server's clock fast or slow against the sound card's), for
# some minutes each, side by side. The engine logs the cushion and the playback rate its
# drift control chose every 30 s; the table shows how the rate finds the server's pace
# while the cushion stays near the level it started with.
#
# Usage: bench/drift.sh [build-dir] [minutes] [pace...]
#   (default build/default, 10 minutes, paces 1.0005 and 0.9995: 500 ppm either way)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/default}" && pwd)
minutes=${2:-10}
shift $(($# > 2 ? 2 : $#))
paces=("$@")
[ ${#paces[@]} -gt 0 ] || paces=(1.0005 0.9995)
port=$((18700 + RANDOM % 200))
work=$(mktemp -d)

"$build/sim/velora-sim" --port "$port" >/dev/null 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do
    (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break
    sleep 0.1
done

for pace in "${paces[@]}"; do
    SDL_AUDIODRIVER=dummy VELORA_AUDIO_LOG=1 nice -n 10 "$build/tools/velora-play/velora-play" \
        "http://127.0.0.1:$port/stream/pop?pace=$pace" --seconds $((minutes * 60)) \
        >/dev/null 2>"$work/$pace.log" &
done
wait $(jobs -p | grep -v "^$sim\$") 2>/dev/null || true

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
