# Sourced by the benchmark scripts: sets `here` to the bench folder and gives what the
# scripts share: a scratch folder cleaned at exit, a private Icecast 2 and its sources.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# wait_port PORT: waits until something accepts connections on 127.0.0.1:PORT (a loaded
# machine may take seconds to start the simulator); fails after 10 s.
wait_port() {
    for _ in $(seq 100); do
        (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "nothing listens on port $1" >&2
    return 1
}

# Players writing what they play through SDL's disk driver in the format
# velora-sound-check reads (stereo 32-bit floats at 44.1 kHz): mpv, and mpv with its
# options for reconnecting a broken stream.
mpv_disk=(mpv --no-config --ao=sdl --audio-format=float --audio-samplerate=44100
          --audio-channels=stereo --no-video)
mpv_reconnect=("--stream-lavf-o=reconnect=1,reconnect_streamed=1,reconnect_on_network_error=1,reconnect_delay_max=10")

# icecast_config DIR PORT: writes DIR/icecast.xml for a private Icecast 2 on
# 127.0.0.1:PORT (source and admin password "bench", a 64 KB burst, logs in DIR/log, web
# files from DIR/web when that folder exists, else the package's). Icecast refuses to
# run as root unless it changes its owner: as root it drops to nobody, so DIR is opened
# to others (and the folder it is in to passing through).
icecast_config() {
    local dir=$1 port=$2 web=/usr/share/icecast2/web owner=""
    mkdir -p "$dir/log"
    [ -d "$dir/web" ] && web=$dir/web
    if [ "$(id -u)" -eq 0 ]; then
        owner="<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
        chmod a+x "$(dirname "$dir")"
        chmod -R a+rwX "$dir"
    fi
    cat >"$dir/icecast.xml" <<XML
<icecast>
  <limits><sources>16</sources><burst-size>65536</burst-size></limits>
  <authentication><source-password>bench</source-password>
    <admin-user>admin</admin-user><admin-password>bench</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$port</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <paths><logdir>$dir/log</logdir><webroot>$web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot>$owner</security>
</icecast>
XML
}

# start_icecast DIR PORT: starts the Icecast 2 that icecast_config wrote into DIR, waits
# for its port and writes its process id to DIR/pid.
start_icecast() {
    icecast2 -c "$1/icecast.xml" </dev/null >>"$1/log/console.log" 2>&1 &
    echo $! >"$1/pid"
    disown  # killed by its id; the shell need not report how it ended
    wait_port "$2"
}

# icecast_mp3_source PORT LOG: feeds the 128 kbps MP3 fixture, looped at real time
# (`ffmpeg -re`), to the mount /live.mp3 of the Icecast 2 on 127.0.0.1:PORT, in the
# background (its messages to LOG); sets `mp3_source_pid` to its process id.
icecast_mp3_source() {
    ffmpeg -loglevel error -re -stream_loop -1 -i "$here/../sim/fixtures/tone440_128k.mp3" \
        -c copy -content_type audio/mpeg -f mp3 "icecast://source:bench@127.0.0.1:$1/live.mp3" \
        </dev/null >>"$2" 2>&1 &
    mp3_source_pid=$!
    disown  # ended by its id; the shell need not report how it ended
}

# The index in velora-sim's directory of the first station its --station adds: after its
# three demo stations and its six own mounts of other kinds (playlists, the smallest MP3,
# Ogg Vorbis and Opus, HLS).
sim_extra_station=9

# program_command BUILD FOLDER STATION SIM_PORT: sets the array `program` to the command
# line of the whole program (window offscreen, dialogs to stderr) started from FOLDER,
# taking its directory, web pages and images from the velora-sim on SIM_PORT and starting
# station STATION (its index in the directory). The program is a copy with a name of its
# own, so it stays clear of any other instance.
program_command() {
    local build=$1 folder=$2 station=$3 port=$4
    local copy
    copy="$folder/dv-bench-$$-$(basename "$folder")"
    mkdir -p "$folder"
    cp "$build/app/diraz-velora" "$copy"
    printf '[ayar]\nayar1=%d\n' "$station" >"$folder/ayar.ini"
    program=(env QT_QPA_PLATFORM=offscreen VELORA_DIALOGS=stderr VELORA_SHELL=stderr
             "VELORA_SERVICE_HOST=127.0.0.1:$port" "VELORA_WEB_HOST=127.0.0.1:$port"
             "VELORA_IMAGE_SEARCH_HOST=127.0.0.1:$port" "$copy")
}

# bench_scratch: a scratch folder `work` with an empty list of processes, $work/pids. At
# exit the Icecast 2 whose id is in $work/ice/pid is killed, every process listed is
# ended and the folder is removed.
bench_scratch() {
    work=$(mktemp -d)
    touch "$work/pids"
    trap bench_cleanup EXIT
}
bench_cleanup() {
    if [ -f "$work/ice/pid" ]; then kill -9 "$(cat "$work/ice/pid")" 2>/dev/null || true; fi
    while read -r p; do kill "$p" 2>/dev/null || true; done <"$work/pids"
    rm -rf "$work"
}

# busy_loops N: N busy loops (`yes > /dev/null`) beside the run, listed in $work/pids.
busy_loops() {
    for _ in $(seq "$1"); do
        yes >/dev/null &
        echo $! >>"$work/pids"
    done
}

# live_tone_source PORT MOUNT TYPE FORMAT ENCODER-OPTIONS...: a live source (ffmpeg at real
# time) of a 440 Hz tone at half scale over faint pink noise, stereo at 48 kHz, encoded
# as the options say into FORMAT with content type TYPE, on MOUNT of the Icecast 2 on
# 127.0.0.1:PORT, its messages in $work/sources.log. Its process id is listed in
# $work/pids and written to $work/MOUNT.pid.
live_tone_source() {
    local port=$1 mount=$2 type=$3 format=$4
    shift 4
    ffmpeg -loglevel error -re -f lavfi -i "sine=frequency=440:sample_rate=48000" \
        -f lavfi -i "anoisesrc=color=pink:amplitude=0.003:sample_rate=48000" -filter_complex \
        "[0]volume=0.5[t];[t][1]amix=inputs=2:normalize=0,aformat=channel_layouts=stereo" \
        "$@" -content_type "$type" -f "$format" \
        "icecast://source:bench@127.0.0.1:$port/$mount" </dev/null >>"$work/sources.log" 2>&1 &
    echo $! | tee -a "$work/pids" >"$work/$mount.pid"
}

# wait_mount PORT MOUNT: waits until the Icecast 2 on 127.0.0.1:PORT lists MOUNT (its
# source has connected), 10 s at most.
wait_mount() {
    for _ in $(seq 100); do
        curl -sf -u admin:bench "http://127.0.0.1:$1/admin/listmounts" | grep -q "/$2" && return
        sleep 0.1
    done
}

# icecast_titles PORT MOUNT SECONDS: sets numbered titles ("Tone N") on MOUNT every SECONDS
# for ever; the number moves on only once the server has taken the title, so an outage
# skips none.
icecast_titles() {
    local n=1
    while :; do
        curl -sf -u admin:bench \
            "http://127.0.0.1:$1/admin/metadata?mount=/$2&mode=updinfo&song=Tone+$n" \
            >/dev/null && n=$((n + 1))
        sleep "$3"
    done
}

# icecast_connections PORT MOUNT: listener connections to MOUNT that the Icecast 2 on
# 127.0.0.1:PORT (configured in $work/ice) accepted, once it lists no listener there (10 s
# at most): its access log has a line for each listener when it sees it gone.
icecast_connections() {
    for _ in $(seq 50); do
        curl -sf -u admin:bench "http://127.0.0.1:$1/admin/listclients?mount=/$2" |
            grep -q '<listener' || break
        sleep 0.2
    done
    grep -c "\"GET /$2 HTTP/[0-9.]*\" 200 " "$work/ice/log/access.log" 2>/dev/null || true
}
