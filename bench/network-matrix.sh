#!/usr/bin/env bash
# The player on impaired networks beside mpv: for each impairment profile of the
# simulator, 60 s (or the profile's own time) of the 128 kbps sweep mount (64 KB burst,
# numbered titles every 4 s) through velora-play and through mpv, both writing what they
# play through SDL's disk driver, and the samples counted: gaps (silences of 10 ms or more
# between sounds), seconds of silence, the longest gap (sound back after a drop), clicks
# (steps a sine cannot make), first sound (seconds from start, device opening included),
# played (where the last sound ends: a player that gave up stops early), jumps (places
# where the sweep did not continue: programme lost or heard twice) and the seconds they
# moved it by (modulo its 8 s loop), the titles heard and how many of them came out of
# order or twice (velora-play prints them; mpv: "-"), and mpv's own cache pauses from its
# log. Where a server restarts, mpv also runs with its reconnect options (mpv-rc).
# The "hls" rows play the same sweep over HLS (/hls/chirp: MPEG-TS segments of 2 s, the
# playlist reloaded by the players), the impairment hitting playlist and segment requests.
#
# Usage: bench/network-matrix.sh [build-dir] [seconds] [profile-regex]
#   (default build/default, 60 s, every profile)
# Installs mpv when missing (scripts/bench-packages.txt).
set -euo pipefail
. "$(dirname "$0")/common.sh"  # here, wait_port, mpv_disk, mpv_reconnect
"$here/../scripts/install-deps.sh" "$here/../scripts/bench-packages.txt" >/dev/null
build=$(cd "${1:-$here/../build/default}" && pwd)
seconds=${2:-60}
only=${3:-}
port=$((17600 + RANDOM % 900))
work=$(mktemp -d)

"$build/sim/velora-sim" --port "$port" >/dev/null 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -rf "$work"' EXIT
wait_port "$port"

# name|query|mount (default /stream/chirp)|seconds (default the run's)
profiles=(
    "none|"
    "pause 1 s|pause=15:1"
    "pause 3 s|pause=15:3"
    "pause 6 s|pause=15:6"
    "pause 10 s|pause=15:10"
    "pause 20 s|pause=15:20"
    "pause 45 s|pause=15:45||90"
    "cap 0.97|cap=0.97"
    "cap 0.90|cap=0.90"
    "cap 0.80|cap=0.80||90"
    "thin start|cap=1.1||90"
    "jitter 500 ms|jitter=500"
    "drop, back at once|drop=15"
    "drop, away 3 s|drop=15&away=3"
    "restart, down 3 s|restart=15:3"
    "restart, down 6 s|restart=15:6"
    "title, then drop|drop=17"
    "pace 0.5 % slow|pace=0.995"
    "hls none||/hls/chirp/media.m3u8"
    "hls pause 6 s|pause=15:6|/hls/chirp/media.m3u8"
    "hls pause 20 s|pause=15:20|/hls/chirp/media.m3u8"
    "hls cap 0.80|cap=0.80|/hls/chirp/media.m3u8|90"
    "hls drop, away 3 s|drop=15&away=3|/hls/chirp/media.m3u8"
    "hls restart, down 3 s|restart=15:3|/hls/chirp/media.m3u8"
)

check() {  # check FILE OPENED TITLES: one table row's figures
    local figures
    figures=$("$build/sim/velora-sound-check" "$1" --sweep)
    python3 - "$2" "$figures" "$3" <<'PY'
import re
import sys
opened = float(sys.argv[1])
f = dict(kv.split("=") for kv in sys.argv[2].split())
first = float(f["first_sound"])
first = "-" if first < 0 or opened < 0 else "%.2f" % (opened + first)
titles = "-"
if sys.argv[3] != "-":
    parts = [int(m) for m in re.findall(r"heard: .*?Part (\d+)", open(sys.argv[3]).read())]
    back = sum(1 for a, b in zip(parts, parts[1:]) if b <= a)
    titles = "%d/%d" % (len(parts), back)
print("%4s %7s %7s %6s %6s %6s %5s %6s %7s" % (f["gaps"], f["silence"], f["longest_gap"],
                                              f["clicks"], first, f["last_sound"], f["jumps"],
                                              f["moved"], titles))
PY
}

echo "$seconds s per run on $(nproc) cores; the sweep mounts of velora-sim on port $port"
printf '%-20s %-7s %4s %7s %7s %6s %6s %6s %5s %6s %7s %s\n' profile player gaps silence \
    longest clicks first played jumps moved "titles/back" "cache pauses"
for entry in "${profiles[@]}"; do
    IFS='|' read -r name query mount run <<<"$entry"
    [ -n "$only" ] && ! [[ $name =~ $only ]] && continue
    mount=${mount:-/stream/chirp}
    run=${run:-$seconds}
    players=(velora mpv)
    [[ $query == restart* ]] && players+=(mpv-rc)
    for player in "${players[@]}"; do
        url="http://127.0.0.1:$port$mount?run=$player${query:+&$query}"
        raw="$work/run.raw"
        out="$work/out.txt"
        if [ "$player" = velora ]; then
            opened=$("$here/network_run.py" "$run" "$raw" "$out" -- \
                "$build/tools/velora-play/velora-play" "$url" --seconds "$run")
            opened=${opened%% *}  # the second figure is CPU seconds
            pauses="-"
        else
            log="$work/mpv.log"
            rm -f "$log"
            reconnect=()
            [ "$player" = mpv-rc ] && reconnect=("${mpv_reconnect[@]}")
            opened=$("$here/network_run.py" "$run" "$raw" -- \
                "${mpv_disk[@]}" "${reconnect[@]}" --log-file="$log" "$url")
            opened=${opened%% *}  # the second figure is CPU seconds
            pauses=$(grep -c "Enter buffering" "$log" 2>/dev/null || true)
            out="-"
        fi
        printf '%-20s %-7s %s %s\n' "$name" "$player" "$(check "$raw" "$opened" "$out")" "$pauses"
    done
done
