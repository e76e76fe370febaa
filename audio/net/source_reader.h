#pragma once

// One connection to a station address, through whatever playlists the address answers
// with: the same contract as HttpReader (the listener gets one head and the metadata
// marks, the ring gets the stream's body and is closed with the reason it ended), so the
// link above never sees the difference.
//
// The address is fetched; when its answer is a playlist (playlist_reader.h) the body is
// read (bounded), and its entries are tried in order, each the same way (playlists naming
// playlists are followed to playlist::kMaxDepth), until one answers with something else:
// that answer's head and body are passed on. An address that is no playlist is passed on
// as it is, a refusal included. When no entry answers, the last entry's refusal (or, if
// none answered at all, the last error) is what the listener sees. Each new
// SourceReader starts again from the station's address: a reconnect re-reads the playlist.
//
// An HLS playlist (at any depth) is played by an HlsSource on this thread: its segments'
// audio becomes the body, its timed metadata the marks. Readers given the same HlsSession
// (the connections of one stream) go on where the stream stands: once the session knows
// its media playlist, a new reader asks the station's address nothing and resumes.
//
// Threads: start() runs the work on a thread of its own, which also copies the chosen
// connection's body into the ring and calls the listener (no lock of ours held).
// stop()/join()/setGathering() from any other thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/base/byte_ring.h"
#include "audio/net/hls_playlist.h"
#include "audio/net/hls_session.h"
#include "audio/net/http_reader.h"

namespace velora::audio {

class SourceReader {
public:
    // `hls` null: a session of its own.
    SourceReader(HttpReader::Options options, ByteRing& ring, HttpReader::Listener& listener,
                 std::shared_ptr<HlsSession> hls = nullptr);
    ~SourceReader();  // stops and joins
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    void start();
    void stop();  // non-blocking
    void join();
    void setGathering(bool gather);  // passed on to the connection that plays
    // Passed on to the connection that plays and to every later one (HttpReader's).
    void setStallTimeout(std::chrono::milliseconds timeout);
    // Whether a server has answered one of its requests with success, its body perhaps not
    // begun (the listener hears of the head only once the body says what it is). Any thread.
    bool answered() const { return m_answered; }

private:
    struct Leg;
    enum class Verdict { Stream, Playlist, Hls, Failed };

    void run();
    // Waits until leg's answer says what it is; a playlist's entries go to `entries`, why
    // the leg cannot play to `error`. An HLS playlist's body stays in the leg.
    Verdict examine(Leg& leg, std::vector<std::string>& entries, std::exception_ptr& error);
    // A whole body (at most `most` bytes), handed to `chunk` as it arrives: null, or why not.
    std::exception_ptr fetch(const std::string& url, std::size_t most,
                             const std::function<void(std::span<const std::uint8_t>)>& chunk);
    // Reads an HLS playlist's body (as far as hls::kMaxPlaylistBytes) into the parser.
    void readPlaylist(Leg& leg, hls::PlaylistParser& parser);
    // hls_source.h; without a first playlist, where the session stands.
    std::exception_ptr playHls(const std::string& url, const hls::PlaylistParser* first);
    void passOn(Leg& leg);  // copies a stream's body into the ring until it ends
    // Null once stopping. A leg that fetches a whole body (an HLS playlist or segment)
    // never gathers: the body is wanted at once, and the source writes it in one piece.
    std::unique_ptr<Leg> open(const std::string& url, int depth, bool whole = false);
    void close(std::unique_ptr<Leg> leg);
    bool pause(std::chrono::milliseconds d);  // false once stopping

    const HttpReader::Options m_options;
    const std::shared_ptr<HlsSession> m_hls;
    ByteRing& m_out;
    HttpReader::Listener& m_listener;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_gathering{false};
    std::atomic<bool> m_answered{false};
    std::atomic<long long> m_stallTimeoutMs;
    std::mutex m_mutex;  // guards m_current (the leg stop() must reach)
    std::condition_variable m_wake;
    Leg* m_current = nullptr;
    std::thread m_thread;
};

}  // namespace velora::audio
