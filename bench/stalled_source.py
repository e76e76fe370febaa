#!/usr/bin/env python3
"""A live MP3 source that answers every connection with its ICY headers and the first few
kilobytes of velora-sim's /stream/pop (enough to know the format, far below a start's
buffer threshold), then holds the connection open and sends nothing more.

Usage: stalled_source.py PORT SIM_PORT [BYTES]   (BYTES default 6144)"""
import socket
import sys
import threading


def fetch(sim_port, size):
    """The first `size` audio bytes of the simulator's live MP3 (no metadata asked for)."""
    with socket.create_connection(("127.0.0.1", sim_port), 10) as s:
        s.sendall(b"GET /stream/pop HTTP/1.0\r\nHost: sim\r\n\r\n")
        data = b""
        while b"\r\n\r\n" not in data or len(data.split(b"\r\n\r\n", 1)[1]) < size:
            chunk = s.recv(65536)
            if not chunk:
                raise SystemExit("the simulator ended the stream early")
            data += chunk
        return data.split(b"\r\n\r\n", 1)[1][:size]


def main():
    port, sim_port = int(sys.argv[1]), int(sys.argv[2])
    size = int(sys.argv[3]) if len(sys.argv) > 3 else 6144
    audio = fetch(sim_port, size)
    head = (b"ICY 200 OK\r\nicy-name:Stalled\r\ncontent-type:audio/mpeg\r\n"
            b"icy-br:128\r\n\r\n")
    held = []  # every connection stays open until the process ends

    def serve(conn):
        try:
            request = b""
            while b"\r\n\r\n" not in request:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                request += chunk
            conn.sendall(head + audio)
        except OSError:
            pass

    server = socket.create_server(("127.0.0.1", port))
    while True:
        conn, _ = server.accept()
        held.append(conn)
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
