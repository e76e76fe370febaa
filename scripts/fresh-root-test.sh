#!/usr/bin/env bash
# Runs the README's test command as a newcomer would: a minimal Debian root made with
# debootstrap from this machine's own package sources (/etc/apt), a clean clone of one
# commit in it, and `scripts/test.sh` run there as root. Run it after changing install
# steps or the package list; it downloads and builds everything, so it takes long.
# Usage (as root): scripts/fresh-root-test.sh [commit] [preset]   (defaults: HEAD, default)
# The root is made under $FRESH_ROOT_PARENT (default /var/tmp) and removed at the end
# unless FRESH_ROOT_KEEP=1. Exits with the status of scripts/test.sh.
#
# The work runs in a mount and process namespace of its own: the root's /proc, /dev,
# /dev/shm and /sys vanish with it, and so does anything a test left running, however
# the script ends (an error, Ctrl+C, a kill).
set -euo pipefail

if [ "${1:-}" = --inside ]; then
    # In the namespace, as its first process: $2 root, $3 codename, $4 mirror,
    # $5 repository, $6 commit, $7 preset.
    root=$2 codename=$3 mirror=$4 repo=$5 commit=$6 preset=$7
    mounted=()
    unmount_all() {
        local i
        for ((i = ${#mounted[@]} - 1; i >= 0; --i)); do
            umount -R -l "${mounted[i]}" 2>/dev/null || true
        done
    }
    trap unmount_all EXIT

    start=$SECONDS
    debootstrap --variant=minbase "$codename" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
        tail -n 30 "$root.debootstrap.log" >&2
        exit 1
    }
    echo "debootstrap: $((SECONDS - start)) s" >&2

    # The machine's package sources and the keyrings they name, at the same paths.
    rm -f "$root/etc/apt/sources.list"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        install -D -m 644 "$f" "$root$f"
        grep -hoE 'signed-by=[^] ]+|Signed-By: *[^ ]+' "$f" | sed -E 's/^[Ss]igned-[Bb]y[=:] *//' |
            while read -r key; do
                if [ -f "$key" ]; then install -D -m 644 "$key" "$root$key"; fi
            done || true
    done
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"

    git clone --quiet --no-local --no-checkout "$repo" "$root/root/diraz-velora"
    git -C "$root/root/diraz-velora" checkout --quiet --detach "$commit"

    mount -t proc proc "$root/proc"
    mounted+=("$root/proc")
    mount --rbind /sys "$root/sys"
    mounted+=("$root/sys")
    mount --rbind /dev "$root/dev"
    mounted+=("$root/dev")
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
    mounted+=("$root/dev/shm")

    start=$SECONDS
    status=0
    chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash -c 'cd /root/diraz-velora && scripts/test.sh "$1"' test "$preset" || status=$?
    echo "scripts/test.sh $preset: status $status after $((SECONDS - start)) s" >&2
    exit "$status"
fi

cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
    echo "Run as root: debootstrap, chroot and the mounts need it." >&2
    exit 1
fi
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
preset=${2:-default}
scripts/install-deps.sh scripts/tool-packages.txt

# The machine's own release and the mirror its sources use for it.
. /etc/os-release
codename=$VERSION_CODENAME
mirror=$(apt-get indextargets --no-release-info --format '$(RELEASE) $(REPO_URI)' 'Created-By: Packages' |
    awk -v c="$codename" '$1 == c { print $2; exit }')
if [ -z "$mirror" ]; then
    echo "No package source in /etc/apt serves $codename (run apt-get update?)." >&2
    exit 1
fi

root=$(mktemp -d "${FRESH_ROOT_PARENT:-/var/tmp}/velora-fresh-root.XXXXXX")
# The root's "/": open to every user, as on any machine (mktemp made it the owner's
# alone, and a server that drops to nobody could then open nothing).
chmod 755 "$root"
cleanup() {
    if [ "${FRESH_ROOT_KEEP:-0}" = 1 ]; then
        echo "root kept: $root" >&2
    elif findmnt -rn -o TARGET | grep -qF "$root/"; then
        echo "something is still mounted under $root; not removing it" >&2
    else
        rm -rf --one-file-system "$root" "$root.debootstrap.log"
    fi
}
trap cleanup EXIT

echo "fresh root $root: $codename from $mirror, commit $commit, preset $preset" >&2
start=$SECONDS
status=0
# In the background so that a signal reaches this shell at once. unshare ignores INT and
# TERM while its child runs, so it is killed outright; --kill-child then kills the
# namespace's first process, and with it every other.
unshare --mount --propagation private --pid --fork --kill-child -- \
    bash "$PWD/scripts/fresh-root-test.sh" --inside "$root" "$codename" "$mirror" "$PWD" "$commit" "$preset" &
inner=$!
stop_inner() {
    local ns first
    first=$(pgrep -P "$inner" | head -n 1 || true)
    ns=$(readlink "/proc/$first/ns/pid" 2>/dev/null || true)
    kill -KILL "$inner" 2>/dev/null || true
    wait "$inner" 2>/dev/null || true
    # Its processes may take a moment to go: none may write in the root as it is removed.
    for _ in $(seq 100); do
        in_namespace "$ns" || break
        sleep 0.1
    done
}
# Whether any process lives in the pid namespace `$1` (as /proc/PID/ns/pid names it).
in_namespace() {
    local p
    [ -n "$1" ] || return 1
    for p in /proc/[0-9]*/ns/pid; do
        [ "$(readlink "$p" 2>/dev/null)" = "$1" ] && return 0
    done
    return 1
}
trap 'stop_inner; exit 130' INT TERM HUP
wait "$inner" || status=$?
echo "fresh root: $([ "$status" = 0 ] && echo green || echo "red (status $status)") in $((SECONDS - start)) s" >&2
exit "$status"
