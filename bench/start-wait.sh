#!/usr/bin/env bash
# Wake-ups while a start gets no data: velora-play and the whole program pointed at a
# source that sends the format and 6 KB of MP3 (a start's buffer stays below its
# threshold), then holds the connection open and sends nothing. Counts each thread's
# voluntary context switches over 5 s, from 3 s after the spawn (bench/start_wait.py).
#
# Usage: bench/start-wait.sh [BUILD]   (default: this tree's build/default)
set -euo pipefail
. "$(dirname "$0")/common.sh"  # here
build=${1:-$here/../build/default}
bench_scratch
port=$((22000 + RANDOM % 2000))
stalled=$((port + 1))
"$build/sim/velora-sim" --port "$port" --station "Stalled=http://127.0.0.1:$stalled/" \
    >/dev/null 2>&1 &
echo $! >>"$work/pids"
wait_port "$port"
python3 "$here/stalled_source.py" "$stalled" "$port" >/dev/null 2>&1 &
echo $! >>"$work/pids"
wait_port "$stalled"

echo "velora-play (its main thread buffers):"
SDL_AUDIODRIVER=dummy python3 "$here/start_wait.py" 3 5 -- \
    "$build/tools/velora-play/velora-play" "http://127.0.0.1:$stalled/" --seconds 30
echo "the program (its station run's thread is one of the unnamed):"
program_command "$build" "$work/app" "$sim_extra_station" "$port"
SDL_AUDIODRIVER=dummy python3 "$here/start_wait.py" 3 5 -- "${program[@]}"
