#!/usr/bin/env bash
# Installs what is missing, builds, starts the station simulator and the player
# against it. Ctrl+C (or closing the window) ends both.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${VELORA_SIM_PORT:-8520}
scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target diraz-velora velora-sim

# https on the next port, with an authority made for this run: the directory lists an
# https station and one whose format keeps changing.
ca_dir=$(mktemp -d)
build/default/sim/velora-sim --port "$port" --tls-port $((port + 1)) --ca-file "$ca_dir/ca.pem" &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true; rm -rf "$ca_dir"' EXIT
# Start the player only once the simulator answers (a loaded machine may need a while).
answers() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
tries=0
until answers; do
    if ! kill -0 "$sim_pid" 2>/dev/null || [ $((tries += 1)) -gt 300 ]; then
        echo "demo: the simulator does not answer on port $port" >&2
        exit 1
    fi
    sleep 0.1
done
export VELORA_EXTRA_CA_FILE=$ca_dir/ca.pem

export VELORA_SERVICE_HOST=127.0.0.1:$port
export VELORA_WEB_HOST=127.0.0.1:$port
export VELORA_IMAGE_SEARCH_HOST=127.0.0.1:$port
# Show what the player does behind its window.
export QT_LOGGING_RULES=${QT_LOGGING_RULES:-"velora.*.info=true"}
export VELORA_AUDIO_LOG=${VELORA_AUDIO_LOG:-1}
echo "demo: on a desktop session the media controls show the player; try: playerctl -p dirazvelora metadata" >&2
echo "demo: 'playerctl -p dirazvelora next' / 'previous' go through the stations; the tray icon's menu lists them" >&2
echo "demo: pause keeps the station: 'playerctl -p dirazvelora pause', later 'play' goes on from there; 'position 30-' goes back 30 s; the tray menu has the same, back to live with the delay, and the titles heard lately" >&2
echo "demo: where the desktop has a tray and a notification service, the player sits in the tray and tells each new title" >&2
echo "demo: keys: Tab walks the controls (a ring marks the focus), Space plays/stops, arrows and Page keys the volume, Ctrl+1..5 and Ctrl+Tab the tabs, Ctrl+Up/Down the stations, the menu key or Shift+F10 the station menu" >&2
echo "demo: screen reader view: start with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 and run scripts/accessibility-dump.sh" >&2
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "demo: no display found; running the window offscreen (set DISPLAY to see it)" >&2
    export QT_QPA_PLATFORM=offscreen
fi
build/default/app/diraz-velora
