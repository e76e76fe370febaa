#!/usr/bin/env bash
# Sound quality and cost beside mpv: every row of tests/audio/sound_quality_table.txt (a
# pure sine per codec and rate, encoded by ffmpeg) served as a file over HTTP and played
# to its end through our driver (velora-play) and through mpv, both into SDL's disk
# driver at 44.1 kHz float. Prints per row the frequency and SINAD each player's sound
# has (velora-tone-check) and the CPU each spent (user+sys, milliseconds per second of
# audio). The mpv column of the table is the SINAD this prints for mpv.
#
# Usage: bench/sound-quality.sh [build-dir] [rows...]   (default build/default, every
#   row). Installs mpv, ffmpeg, GNU time and python3 when missing
#   (scripts/bench-packages.txt).
set -euo pipefail
. "$(dirname "$0")/common.sh"  # here, wait_port, mpv_disk
"$here/../scripts/install-deps.sh" "$here/../scripts/bench-packages.txt" >/dev/null
build=$(cd "${1:-$here/../build/default}" && pwd)
shift $(($# > 1 ? 1 : $#))
table="$here/../tests/audio/sound_quality_table.txt"
seconds=10  # the table's files
port=$((19600 + RANDOM % 1000))
work=$(mktemp -d)
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
wait_port "$port"

# play NAME COMMAND...: plays into $work/NAME.raw; prints "cpu_ms_per_s=... <tone check>"
play() {
    local name=$1
    shift
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/$name.raw" \
        /usr/bin/time -f "%U %S" -o "$work/$name.time" "$@" </dev/null >/dev/null 2>&1
    local cpu
    cpu=$(awk -v s="$seconds" '{ printf "%.1f", ($1 + $2) * 1000 / s }' "$work/$name.time")
    echo "cpu_ms_per_s=$cpu $("$build/sim/velora-tone-check" "$work/$name.raw" || true)"
    rm -f "$work/$name.raw"
}

field() {  # field KEY LINE: the value of KEY=... in LINE
    sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"
}

echo "one file of $seconds s per row, played to its end; $(nproc) cores"
printf '%-13s %9s | %9s %7s %7s | %9s %7s %7s\n' row hz ours_hz sinad cpu mpv_hz sinad cpu
grep -v -E '^\s*(#|$)' "$table" | while read -r name rate hz _mpv options; do
    if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then
        continue
    fi
    file="$work/$name"
    # shellcheck disable=SC2086  # the options are words
    ffmpeg -nostdin -v error -y -f lavfi \
        -i "aevalsrc=0.5*sin(2*PI*$hz*t)|0.5*sin(2*PI*$hz*t):s=$rate:d=$seconds" \
        -fflags +bitexact -flags:a +bitexact $options "$file"
    ours=$(play "$name-ours" "$build/tools/velora-play/velora-play" "http://127.0.0.1:$port/$name")
    theirs=$(play "$name-mpv" "${mpv_disk[@]}" "http://127.0.0.1:$port/$name")
    printf '%-13s %9s | %9s %7s %7s | %9s %7s %7s\n' "$name" "$hz" \
        "$(field frequency "$ours")" "$(field sinad "$ours")" "$(field cpu_ms_per_s "$ours")" \
        "$(field frequency "$theirs")" "$(field sinad "$theirs")" \
        "$(field cpu_ms_per_s "$theirs")"
    rm -f "$file"
done
