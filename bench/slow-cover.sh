#!/usr/bin/env bash
# The program against an image search that answers late or never: when the window maps,
# the first sound and the fade-in, the silence around a station outage, and the titles the
# media controls show, each measured from outside (bench/slow_cover.py). The scenarios run
# side by side, each on its own simulator, display and session bus.
#
# Usage: bench/slow-cover.sh [PROGRAM] [SIM] [SECONDS]
#   PROGRAM  diraz-velora to measure (default: this tree's build/default)
#   SIM      velora-sim with --image-search-delay (default: this tree's)
#   SECONDS  length of each run (default 90)
set -euo pipefail
. "$(dirname "$0")/common.sh"  # here
program=${1:-$here/../build/default/app/diraz-velora}
sim=${2:-$here/../build/default/sim/velora-sim}
seconds=${3:-90}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

run() {  # run NAME SEARCH TITLE_SECONDS QUERY
    dbus-run-session -- python3 "$here/slow_cover.py" "$program" "$sim" "$2" "$seconds" "$3" "$4" \
        >"$out/$1.json" 2>/dev/null &
}
run outage-working 0 20 "drop=25&away=15"
run outage-silent never 20 "drop=25&away=15"
run titles-silent never 20 ""
run titles-3s 3 1 ""
wait
for f in outage-working outage-silent titles-silent titles-3s; do
    printf '%-16s %s\n' "$f" "$(cat "$out/$f.json")"
done
