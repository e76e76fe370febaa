#!/usr/bin/env bash
# The whole program's start as the listener sees it, on velora-sim's second demo station
# (a live MP3 mount, no advert): seconds from exec to the end of the window's first paint
# (bench/first_paint.py, window offscreen, sound to SDL's dummy driver) and, in a run of
# its own, to the first audible sample (bench/first_sound.py). Builds given together are
# run in turn, round after round, so a busy machine weighs on each alike.
#
# Usage: bench/window-start.sh ROUNDS BUILD...   (each BUILD a configured build folder;
# the first one's velora-sim and paint probe serve them all)
set -euo pipefail
. "$(dirname "$0")/common.sh"  # here, wait_port, program_command
rounds=$1
shift
first=$(cd "$1" && pwd)
probe="$first/bench/libfirst-paint-probe.so"
work=$(mktemp -d)
port=$((22000 + RANDOM % 1000))
"$first/sim/velora-sim" --port "$port" >/dev/null 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -rf "$work"' EXIT
wait_port "$port"
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds"
for round in $(seq "$rounds"); do
    for build in "$@"; do
        build=$(cd "$build" && pwd)
        program_command "$build" "$work/app-$round-$(basename "$build")" 1 "$port"
        painted=$(SDL_AUDIODRIVER=dummy "$here/first_paint.py" "$probe" 15 -- "${program[@]}")
        heard=$("$here/first_sound.py" 15 -- "${program[@]}")
        printf '  %-24s first_paint_s=%s first_sound_s=%s\n' "$build" "$painted" "$heard"
    done
done
