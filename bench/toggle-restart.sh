#!/usr/bin/env bash
# Stop and start by the keyboard five times, against an image search that works and one
# that accepts every search and never answers: the seconds from each start press to the
# first sound, measured from outside (bench/toggle_restart.py; null: nothing within 4.5 s).
#
# Usage: bench/toggle-restart.sh [PROGRAM] [SIM]
#   PROGRAM  diraz-velora to measure (default: this tree's build/default)
#   SIM      velora-sim with --image-search-delay (default: this tree's)
set -euo pipefail
. "$(dirname "$0")/common.sh"  # here
program=${1:-$here/../build/default/app/diraz-velora}
sim=${2:-$here/../build/default/sim/velora-sim}
for search in 0 never; do
    printf '%-8s %s\n' "$search" "$(python3 "$here/toggle_restart.py" "$program" "$sim" "$search")"
done
