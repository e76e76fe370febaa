# Sourced by the benchmark scripts: sets `here` to the bench folder and gives wait_port.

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
