#!/usr/bin/env bash
# How late the pages of a live Ogg Opus source on Icecast 2 come, against the audio of the
# pages before them (bench/ogg_page_times.py): what a start on the first page alone would
# have to absorb, and so what the start's piece margin must cover beyond the device period.
# Each round starts a fresh 96 kbit/s source (ffmpeg, a page a second) on a mount of its
# own and listens from PHASE seconds after the mount is listed (default 0) for SECONDS
# (default 12). BUSY=N runs N busy loops beside it (`yes > /dev/null`).
#
# Usage: bench/ogg-page-times.sh   (ROUNDS=N, default 3; PHASE=S; SECONDS_=N)
set -euo pipefail
. "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-3}
ice=$((22600 + RANDOM % 1000))
bench_scratch
icecast_config "$work/ice" "$ice"
start_icecast "$work/ice" "$ice"
busy_loops "${BUSY:-0}"
for r in $(seq "$rounds"); do
    mount="opus-$r"
    live_tone_source "$ice" "$mount" audio/ogg ogg -c:a libopus -b:a 96k
    wait_mount "$ice" "$mount"
    sleep "${PHASE:-0}"
    echo "round $r"
    "$here/ogg_page_times.py" "http://127.0.0.1:$ice/$mount" "${SECONDS_:-12}" | sed 's/^/  /'
    kill "$(cat "$work/$mount.pid")" 2>/dev/null || true
done
