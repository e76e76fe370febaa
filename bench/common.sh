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
