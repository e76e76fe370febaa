#!/usr/bin/env bash
# Runs every real-time case of a built preset N times, once on a quiet machine and once
# with two busy loops beside it, and prints how often each case failed in each condition.
# Real-time cases play through SDL's disk driver or against the simulator's paced mounts,
# so a starved machine is the likeliest cause of a flaky one; the busy run shows it.
# Usage: scripts/flake-audit.sh [preset] [runs] [ctest options, e.g. -R REGEX]
# (defaults: default, 20). The preset must be configured and built.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
runs=${2:-20}
shift $(($# < 2 ? $# : 2))

work=$(mktemp -d)
busy=()
stop_busy() {
    if ((${#busy[@]})); then
        kill "${busy[@]}" 2>/dev/null || true
        wait "${busy[@]}" 2>/dev/null || true
    fi
    busy=()
}
trap 'stop_busy; rm -rf "$work"' EXIT

# One condition: every real-time case, runs times; each failure's name on a line of
# $work/<condition>.failed, each case's name on a line of $work/cases.
audit() {
    local condition=$1
    : >"$work/$condition.failed"
    for ((i = 1; i <= runs; ++i)); do
        ctest --preset "$preset" -L '^realtime$' "$@" --output-junit "$work/run.xml" \
            >"$work/run.log" 2>&1 || true
        python3 - "$work/run.xml" "$work/$condition.failed" "$work/cases" <<'EOF'
import sys, xml.etree.ElementTree as ET
cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
names, failed = [], []
for c in cases:
    names.append(c.get("name"))
    if c.get("status") not in ("run", "passed") or c.find("failure") is not None:
        failed.append(c.get("name"))
with open(sys.argv[2], "a") as f:
    f.writelines(n + "\n" for n in failed)
with open(sys.argv[3], "w") as f:
    f.writelines(n + "\n" for n in names)
EOF
        echo "$condition run $i of $runs: $(grep -c . "$work/$condition.failed" || true) failures so far" >&2
    done
}

audit quiet "$@"
for _ in 1 2; do
    (while :; do :; done) &
    busy+=($!)
done
audit busy "$@"
stop_busy

printf '%-80s %8s %8s\n' case quiet busy
while read -r name; do
    q=$(grep -cxF "$name" "$work/quiet.failed" || true)
    b=$(grep -cxF "$name" "$work/busy.failed" || true)
    printf '%-80s %5s/%-2s %5s/%-2s\n' "$name" "$q" "$runs" "$b" "$runs"
done < <(sort "$work/cases")
