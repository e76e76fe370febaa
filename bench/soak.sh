#!/usr/bin/env bash
# Soak: the program with a real window (Xvfb, SDL's dummy sound output) against the
# simulator for a long run. The stations change titles every 5 s (each title looks up
# and decodes a cover) and break off every 5 minutes; a tab is clicked every minute.
# Every 10 s the program's resident memory, threads and open descriptors go to
# samples.csv; at the end a summary compares minute 10 with the last minute and counts
# error boxes, covers placed (each for a title heard in the stream), reconnects and
# tab clicks.
#
# Usage: bench/soak.sh [minutes] [build-dir] [out-dir]
#   (default 60 minutes, build/default, /tmp/velora-soak). Port: VELORA_SIM_PORT
#   (default 8617). Runs niced; xdotool and Xvfb come from scripts/packages.txt.
set -euo pipefail
. "$(dirname "$0")/common.sh"  # here, wait_port
minutes=${1:-60}
build=$(cd "${2:-$here/../build/default}" && pwd)
out=${3:-/tmp/velora-soak}
port=${VELORA_SIM_PORT:-8617}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# A copy of its own: the program refuses a second instance of the same executable, and
# finds ayar.ini beside itself (the first station: MP3 with an advert, image-search covers).
cp "$build/app/diraz-velora" "$out/dv-soak"
cp "$build/sim/velora-sim" "$out/velora-sim"  # a rebuild meanwhile leaves the run alone
printf '[ayar]\nayar1=0\n' >"$out/ayar.ini"

pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

nice -n 19 "$out/velora-sim" --port "$port" --title-seconds 5 --drop-every 300 \
    >"$out/sim.log" 2>&1 &
pids+=($!)
wait_port "$port"

exec 4>"$out/display"
Xvfb -displayfd 4 -screen 0 640x600x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$out/display" ] && break
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$out/display")"

export QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy VELORA_DIALOGS=stderr VELORA_SHELL=stderr
export VELORA_SERVICE_HOST=127.0.0.1:$port VELORA_WEB_HOST=127.0.0.1:$port
export VELORA_IMAGE_SEARCH_HOST=127.0.0.1:$port
export QT_LOGGING_RULES="velora.*.info=true"
nice -n 19 "$out/dv-soak" >"$out/program.log" 2>&1 &
app=$!
pids+=("$app")

window=""
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "soak: the window did not appear" >&2; exit 1; }

echo "seconds,rss_kb,threads,fds,cpu_s" >"$out/samples.csv"
ticks=$(getconf CLK_TCK)
start=$(date +%s)
end=$((start + minutes * 60))
next_tab=$((start + 60))
tab=0
clicks=0
while [ "$(date +%s)" -lt "$end" ]; do
    kill -0 "$app" 2>/dev/null || { echo "soak: the program ended early" >&2; break; }
    now=$(date +%s)
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$app/status")
    threads=$(awk '/^Threads:/ {print $2}' "/proc/$app/status")
    fds=$(find "/proc/$app/fd" -mindepth 1 -maxdepth 1 | wc -l)
    cpu=$(awk -v t="$ticks" '{printf "%.1f", ($14 + $15) / t}' "/proc/$app/stat")
    echo "$((now - start)),$rss,$threads,$fds,$cpu" >>"$out/samples.csv"
    if [ "$now" -ge "$next_tab" ]; then
        # The tab strip: five tabs of 64 px along the bottom 57 px of the 320 x 480 window.
        tab=$(((tab + 1) % 5))
        xdotool mousemove --window "$window" $((32 + 64 * tab)) 450 click 1 || true
        clicks=$((clicks + 1))
        next_tab=$((next_tab + 60))
    fi
    sleep 10
done

alive=yes
kill -0 "$app" 2>/dev/null || alive=no
python3 - "$out" "$alive" "$clicks" <<'EOF'
import csv, statistics, sys
out, alive, clicks = sys.argv[1], sys.argv[2], sys.argv[3]
rows = [dict((k, float(v)) for k, v in r.items()) for r in csv.DictReader(open(f"{out}/samples.csv"))]
log = open(f"{out}/program.log", errors="replace").read().splitlines()
last = rows[-1]["seconds"] if rows else 0
def window(lo, hi):
    return [r for r in rows if lo <= r["seconds"] < hi]
early = window(540, 660) or rows[:6]
late = window(last - 60, last + 1)
print(f"soak: {last / 60:.1f} min sampled, program alive at the end: {alive}")
for key in ("rss_kb", "threads", "fds"):
    a = statistics.median(r[key] for r in early)
    b = statistics.median(r[key] for r in late)
    peak = max(r[key] for r in rows)
    print(f"  {key:8} minute 10: {a:9.0f}  last minute: {b:9.0f}  growth: {b - a:+8.0f}  peak: {peak:.0f}")
print(f"  cpu      {last and rows[-1]['cpu_s'] / last * 100:.1f} % of one core on average")
count = lambda text: sum(text in line for line in log)
print(f"  error boxes: {count(' box] ')}")
print(f"  covers placed: {count('cover placed in Image3')}")
print(f"  stream ends (reconnects): {count('ended: reconnecting')}")
print(f"  streams opened: {count('opened')}")
sim = open(f"{out}/sim.log", errors="replace").read()
print(f"  tab clicks: {clicks}, feeds fetched: {sim.count('GET /Stream.aspx') + sim.count('GET /Announcement.aspx')}")
EOF
