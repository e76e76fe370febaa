#!/usr/bin/env bash
# The check on the running program: a paused live station resumes with nothing
# lost and goes back exactly 30 s, driven by the desktop's media controls (playerctl on a
# private session bus) and heard from outside (bench/pause_playerctl.py).
#
# Usage: bench/pause-playerctl.sh [BUILD_DIR] [PAUSE_SECONDS]   (default build/default, 20)
set -euo pipefail
. "$(dirname "$0")/common.sh"  # here
build=$(cd "${1:-$here/../build/default}" && pwd)
dbus-run-session -- python3 "$here/pause_playerctl.py" "$build/app/diraz-velora" \
    "$build/sim/velora-sim" "$build/sim/velora-sound-check" "${2:-20}"
