#!/usr/bin/env bash
# velora-play against the simulator's hostile servers (sim/hostile_mounts.h) and the
# network faults they stand for, every row at once, each for a fixed time: what the
# listener gets, from outside.
#
# Figures per row: opened (or the error it could not open with), the first audio
# (seconds from exec, as velora-play reports it), the seconds of sound and of silence
# after it (from what SDL's disk driver wrote, read by velora-sound-check), when the end
# of the stream was reported (- for never), and the connections the row's mount was
# asked for.
#
# Usage: bench/hostile-check.sh [build-dir] [seconds]   (default build/default, 90 s;
# the rows that must end run the whole time, those that must play a third of it).
# PLAYER=path/to/velora-play compares another build's player against this simulator.
set -euo pipefail
. "$(dirname "$0")/common.sh"  # here, wait_port
build=$(cd "${1:-$here/../build/default}" && pwd)
player=${PLAYER:-$build/tools/velora-play/velora-play}
seconds=${2:-90}
work=$(mktemp -d)
port=$((18700 + RANDOM % 1000))
base="http://127.0.0.1:$port"
"$build/sim/velora-sim" --port "$port" >"$work/sim.log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -rf "$work"' EXIT
wait_port "$port"

run=$RANDOM  # a fresh session of every mount
# name|path|what the mount's requests look like in the log|seconds
rows=(
    "trickle, held|/hostile/trickle?run=$run|/hostile/trickle|$seconds"
    "splice of 0 new bytes|/hostile/frozen?run=$run|/hostile/frozen|$seconds"
    "mp3, then ogg headless|/hostile/mp3-then-headless-ogg?run=$run|/hostile/mp3-then-headless-ogg?|$seconds"
    "mp3, then ogg vorbis|/hostile/mp3-then-ogg?run=$run|/hostile/mp3-then-ogg?|$((seconds / 3))"
    "icy-br:2000000|/hostile/icy-br?value=2000000&run=$run|/hostile/icy-br?value=2000000&|$((seconds / 3))"
    "icy-br:5000000|/hostile/icy-br?value=5000000&run=$run|/hostile/icy-br?value=5000000&|$((seconds / 3))"
    "icy-br:-2147483648|/hostile/icy-br?value=-2147483648&run=$run|/hostile/icy-br?value=-2147483648&|$((seconds / 3))"
    "icy-br:2^63-1|/hostile/icy-br?value=9223372036854775807&run=$run|/hostile/icy-br?value=9223372036854775807&|$((seconds / 3))"
    "mp3 as audio/x-mpegurl|/hostile/as-m3u?run=$run|/hostile/as-m3u|$((seconds / 3))"
    "mp3 as audio/x-scpls|/hostile/as-pls?run=$run|/hostile/as-pls|$((seconds / 3))"
    ".m3u: BOM, bare address|/hostile/bom.m3u?run=$run|/hostile/bom.m3u|$((seconds / 3))"
    "3 silent mirrors, good 4th|/hostile/silent-mirrors.pls?run=$run|/hostile/silent|$((seconds / 3))"
    "99 refused, good 100th|/hostile/refused-99.m3u?run=$run|/hostile/refused-99|$((seconds / 3))"
)

play() {  # play INDEX PATH SECONDS
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/$1.raw" \
        "$player" "$base$2" --seconds "$3" \
        >"$work/$1.out" 2>/dev/null || true
}

echo "$(nproc) cores; $player"
players=()
for i in "${!rows[@]}"; do
    IFS='|' read -r _ path _ length <<<"${rows[$i]}"
    play "$i" "$path" "$length" &
    players+=($!)
done
wait "${players[@]}"
printf '%-28s %-9s %7s %7s %8s %6s %6s\n' row opened first sound silence end conns
for i in "${!rows[@]}"; do
    IFS='|' read -r name path key _ <<<"${rows[$i]}"
    out="$work/$i.out"
    opened=yes
    if ! grep -q '^opened as' "$out"; then
        opened=$(grep -o 'error [0-9]*' "$out" | head -1 | tr ' ' '-' || true)
    fi
    first=$(sed -n 's/^first audio: \([0-9]*\) ms/\1/p' "$out" || true)
    end=$(sed -n 's/^\[ *\([0-9.]*\) s\] end of stream/\1/p' "$out" || true)
    figures=$("$build/sim/velora-sound-check" "$work/$i.raw" 2>/dev/null || echo "first_sound=-1")
    conns=$(grep -cF "GET $key" "$work/sim.log" || true)
    python3 - "$name" "$opened" "${first:--1}" "${end:--}" "$conns" "$figures" <<'PY'
import sys
name, opened, first, end, conns, figures = sys.argv[1:]
f = {k: float(v) for k, v in (kv.split("=") for kv in figures.split())}
sound = f["first_sound"] >= 0 and float(first) >= 0
silence = f.get("silence", 0)
heard = f.get("last_sound", 0) - f["first_sound"] - silence
print("%-28s %-9s %7s %7s %8s %6s %6s" % (
    name, opened, "%.1f" % (float(first) / 1000) if sound else "-",
    "%.1f" % heard if sound else "-", "%.1f" % silence if sound else "-", end, conns))
PY
done
