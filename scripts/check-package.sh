#!/usr/bin/env bash
# Builds the Debian package from a configured build folder and checks what a desktop
# and Debian check: the launcher (desktop-file-validate), the AppStream metadata
# (appstreamcli, without the network), the package (lintian: no error), and that
# `cmake --install` puts every file where the desktop looks.
# Usage: scripts/check-package.sh [build folder]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/default}" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cmake --build "$build" --target diraz-velora velora_packaging_files
DESTDIR="$stage" cmake --install "$build" --prefix /usr > /dev/null

app_id=com.dirazvelora.DirazVelora
for f in usr/bin/diraz-velora \
         "usr/share/applications/$app_id.desktop" \
         "usr/share/metainfo/$app_id.metainfo.xml" \
         "usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
         usr/share/doc/diraz-velora/copyright usr/share/doc/diraz-velora/changelog.gz \
         usr/share/man/man1/diraz-velora.1.gz; do
    [ -f "$stage/$f" ] || { echo "missing after install: /$f" >&2; exit 1; }
done
for size in 16 22 24 32 48 64 128 256 512; do
    icon="$stage/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    [ -f "$icon" ] || { echo "missing icon: $icon" >&2; exit 1; }
    file "$icon" | grep -q "$size x $size" || { echo "wrong size: $(file "$icon")" >&2; exit 1; }
done

desktop-file-validate "$stage/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net --pedantic "$stage/usr/share/metainfo/$app_id.metainfo.xml"

(cd "$build" && cpack -G DEB > /dev/null)
deb=$(ls -t "$build"/diraz-velora_*.deb | head -n 1)
dpkg-deb --field "$deb" Depends | grep -q 'libqt6widgets6' ||
    { echo "the package does not declare its libraries" >&2; exit 1; }
# Lintian's errors fail the check; its warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "package checked: $deb"
