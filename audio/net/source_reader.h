#pragma once

// Resolves a station's address to the connection that carries its stream, through
// whatever playlists the address answers with, and hands that connection over as it is
// (connection.h): its reader goes on feeding its ring, and nothing of ours copies the
// body on.
//
// The address is fetched; when its answer is a playlist (playlist_reader.h) the body is
// read (bounded), and its entries are tried in order, each the same way (playlists naming
// playlists are followed to playlist::kMaxDepth), until one answers with something else:
// that connection is handed over, its ring grown to kStreamRingBytes. An address that is
// no playlist is handed over as it is, a refusal included. When no entry answers, the
// last entry's refusal (or, if none answered at all, a connection whose ring is closed
// with the last error) is what is handed over. Each new SourceReader starts again from
// the station's address: a reconnect re-reads the playlist.
//
// An HLS playlist (at any depth) is played by an HlsSource on this reader's thread: a
// connection without a transfer of its own is handed over at once, and the source writes
// the segments' audio into its ring and reports the timed metadata to it. Readers given
// the same HlsSession (the connections of one stream) go on where the stream stands: once
// the session knows its media playlist, a new reader asks the station's address nothing
// and resumes.
//
// Threads: start() runs the work on a thread of its own (velora-source), which ends once
// a plain stream's connection is handed over, and plays an HLS stream to its end.
// connection(), stop(), join() and setStallTimeout() from any other thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/base/thread_role.h"
#include "audio/base/wake_signal.h"
#include "audio/net/connection.h"
#include "audio/net/hls_playlist.h"
#include "audio/net/hls_session.h"
#include "audio/net/http_reader.h"
#include "audio/net/playlist_reader.h"

namespace velora::audio {

class SourceReader {
public:
    // The ring of a connection that carries a stream: room for a server's whole burst
    // while the link's thread is busy elsewhere.
    static constexpr std::size_t kStreamRingBytes = 512 * 1024;

    // `hls` null: a session of its own. `handOverSignal` (if any) is notified when the
    // connection is handed over; it must outlive this reader.
    explicit SourceReader(HttpReader::Options options, std::shared_ptr<HlsSession> hls = nullptr,
                          WakeSignal* handOverSignal = nullptr);
    ~SourceReader();  // stops and joins
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    void start();
    void stop();  // non-blocking
    void join();
    // Passed on to the connection being examined and to every later one this reader opens
    // (an HLS source's fetches).
    void setStallTimeout(std::chrono::milliseconds timeout);
    // The connection that carries the stream, once handed over; null until then (and for
    // good when stopped first).
    std::shared_ptr<Connection> connection() const;
    // Whether a server has answered one of its requests with success, its body perhaps not
    // begun (the listener hears of the head only once the body says what it is). Any thread.
    bool answered() const { return m_answered; }

private:
    enum class Verdict { Stream, Playlist, Hls, Failed };

    void run();
    // Waits until the connection's answer says what it is; a playlist's entries go to
    // `entries`, why the connection cannot play to `error`. An HLS playlist's body stays
    // in the ring.
    Verdict examine(Connection& connection, int depth, const std::string& url,
                    std::vector<std::string>& entries, std::exception_ptr& error);
    // A whole body (at most `most` bytes), handed to `chunk` as it arrives: null, or why not.
    std::exception_ptr fetch(const std::string& url, std::size_t most,
                             const std::function<void(std::span<const std::uint8_t>)>& chunk);
    // Reads an HLS playlist's body (as far as hls::kMaxPlaylistBytes) into the parser.
    void readPlaylist(Connection& connection, hls::PlaylistParser& parser);
    // hls_source.h; without a first playlist, where the session stands. Hands over the
    // connection it writes to, and closes its ring when the stream ends.
    void playHls(const std::string& url, const hls::PlaylistParser* first);
    // A new connection, started; null once stopping.
    std::shared_ptr<Connection> open(const std::string& url, int depth);
    void close(std::shared_ptr<Connection> connection);
    void handOver(std::shared_ptr<Connection> connection);
    // A connection that carries nothing but the reason nothing could be played.
    void handOverFailure(std::exception_ptr error);
    bool pause(std::chrono::milliseconds d);  // false once stopping

    const HttpReader::Options m_options;
    const std::shared_ptr<HlsSession> m_hls;
    WakeSignal* const m_handOverSignal;
    WakeSignal m_signal;  // this thread's, while it examines a connection
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_answered{false};
    std::atomic<long long> m_stallTimeoutMs;
    mutable std::mutex m_mutex;                // guards m_current and m_handedOver
    std::condition_variable m_wake;            // stop(), for an HLS source's pauses
    std::shared_ptr<Connection> m_current;     // the one being examined or fetched
    std::shared_ptr<Connection> m_handedOver;  // the one that carries the stream
    bool m_feeding = false;                    // this thread writes m_handedOver (HLS)
    ThreadRole m_role;
    std::thread m_thread;
};

}  // namespace velora::audio
