#!/usr/bin/env bash
# Every case of real producers in one run, velora-play beside mpv: HLS as ffmpeg's muxers
# write it behind nginx (bench/hls-players.py: live, ended, 6x4 s ended, master, fMP4,
# AES-128, discontinuity, a server outage, packed ID3 titles), Icecast 2 with Ogg chains,
# its playlists, a byte-order-mark .m3u, a Skeleton-first file and a server restart
# (bench/icecast-check.sh), Ogg as Icecast serves it: a source restart, the first
# seconds, low-rate stations, FLAC, titles with ";", a blank title after a restart
# (bench/ogg-icecast.sh), and the start on fresh mounts per codec (bench/fresh-mounts.sh).
# Each part prints its own table; this prints them one after another, with the time.
#
# Usage: bench/producers-table.sh [build-dir]   (PARTS="hls icecast ogg fresh" picks parts;
# the parts' own variables, e.g. ROUNDS, pass through). About 25 minutes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/default}" && pwd)
"$here/../scripts/install-deps.sh" "$here/../scripts/bench-packages.txt" >/dev/null

part() {
    echo
    echo "== $1 ($(date -u +%H:%M:%S) UTC, load $(cut -d' ' -f1-3 /proc/loadavg))"
}
for name in ${PARTS:-hls icecast ogg fresh}; do
    case $name in
        hls) part "HLS behind nginx: bench/hls-players.py"
             "$here/hls-players.py" "$build" ;;
        icecast) part "Icecast 2: bench/icecast-check.sh"
                 "$here/icecast-check.sh" "$build" ;;
        ogg) part "Ogg on Icecast 2: bench/ogg-icecast.sh"
             "$here/ogg-icecast.sh" "$build/tools/velora-play/velora-play" \
                 "$build/sim/velora-sound-check" ;;
        fresh) part "Fresh mounts: bench/fresh-mounts.sh"
               "$here/fresh-mounts.sh" "$build" ;;
        *) echo "no part $name" >&2; exit 2 ;;
    esac
done
