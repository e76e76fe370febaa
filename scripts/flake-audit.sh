#!/usr/bin/env bash
# Runs every real-time case of a built preset N times, once on a quiet machine and once
# with two busy loops beside it, and prints how often each case failed in each condition.
# Real-time cases play through SDL's disk driver or against the simulator's paced mounts,
# so a starved machine is the likeliest cause of a flaky one; the busy run shows it.
#
# Usage: scripts/flake-audit.sh [preset] [runs] [ctest options, e.g. -R REGEX]
# (defaults: default, 20). The preset must be configured and built.
#
# The whole audit needs hours of a machine to itself, so it can be done in parts:
#   AUDIT_CONDITIONS  the conditions to run now, "quiet busy" unless set;
#   AUDIT_DIR         keeps each run's result there (one folder per commit and
#                     condition); a later call with the same folder, commit, preset and
#                     options only adds the runs still missing, and the table counts
#                     every kept run.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
runs=${2:-20}
shift $(($# < 2 ? $# : 2))
conditions=${AUDIT_CONDITIONS:-quiet busy}

work=$(mktemp -d)
# Runs of another commit, preset or case selection are never counted together.
store=${AUDIT_DIR:-$work/store}/$(git rev-parse --short HEAD)-$preset-$(echo "$*" | md5sum | cut -c1-8)
mkdir -p "$store"
busy=()
stop_busy() {
    if ((${#busy[@]})); then
        kill "${busy[@]}" 2>/dev/null || true
        wait "${busy[@]}" 2>/dev/null || true
    fi
    busy=()
}
trap 'stop_busy; rm -rf "$work"' EXIT

# One condition: every real-time case until `runs` runs are kept. Run i keeps each
# failure's name on a line of $store/<condition>/<i>.failed; $store/cases names each case.
audit() {
    local condition=$1
    shift
    mkdir -p "$store/$condition"
    for ((i = 1; i <= runs; ++i)); do
        [ -f "$store/$condition/$i.failed" ] && continue
        ctest --preset "$preset" -L '^realtime$' "$@" --output-junit "$work/run.xml" \
            >"$work/run.log" 2>&1 || true
        python3 - "$work/run.xml" "$store/$condition/$i.failed" "$store/cases" <<'PY'
import sys, xml.etree.ElementTree as ET
cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
names, failed = [], []
for c in cases:
    names.append(c.get("name"))
    if c.get("status") not in ("run", "passed") or c.find("failure") is not None:
        failed.append(c.get("name"))
with open(sys.argv[2], "w") as f:
    f.writelines(n + "\n" for n in failed)
with open(sys.argv[3], "w") as f:
    f.writelines(n + "\n" for n in names)
PY
        echo "$condition run $i of $runs ($(uptime | sed 's/.*average: //')):" \
            "$(cat "$store/$condition"/*.failed | grep -c . || true) failures so far" >&2
    done
}

for condition in $conditions; do
    if [ "$condition" = busy ]; then
        for _ in 1 2; do
            (while :; do :; done) &
            busy+=($!)
        done
    fi
    audit "$condition" "$@"
    stop_busy
done

# Failures over kept runs, per case and condition.
count() {  # condition name
    local files=("$store/$1"/*.failed)
    [ -e "${files[0]}" ] || { echo "-"; return; }
    echo "$(cat "${files[@]}" | grep -cxF "$2" || true)/${#files[@]}"
}
printf '%-80s %8s %8s\n' case quiet busy
while read -r name; do
    printf '%-80s %8s %8s\n' "$name" "$(count quiet "$name")" "$(count busy "$name")"
done < <(sort "$store/cases")
