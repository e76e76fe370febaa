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
// audio becomes the body, its timed metadata the marks.
//
// Threads: start() runs the work on a thread of its own, which also copies the chosen
// connection's body into the ring and calls the listener (no lock of ours held).
// stop()/join()/setGathering() from any other thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/base/byte_ring.h"
#include "audio/net/http_reader.h"

namespace velora::audio {

class SourceReader {
public:
    SourceReader(HttpReader::Options options, ByteRing& ring, HttpReader::Listener& listener);
    ~SourceReader();  // stops and joins
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    void start();
    void stop();  // non-blocking
    void join();
    void setGathering(bool gather);  // passed on to the connection that plays
    // Passed on to the connection that plays and to every later one (HttpReader's).
    void setStallTimeout(std::chrono::milliseconds timeout);

private:
    struct Leg;
    enum class Verdict { Stream, Playlist, Hls, Failed };

    void run();
    // Waits until leg's answer says what it is; reads a playlist's body into `text`.
    // Waits until leg's answer says what it is; a playlist's entries go to `entries`, an
    // HLS playlist's text to `hlsText`, why the leg cannot play to `error`.
    Verdict examine(Leg& leg, std::vector<std::string>& entries, std::string& hlsText,
                    std::exception_ptr& error);
    // A whole body (at most `most` bytes): null, or why not.
    std::exception_ptr fetch(const std::string& url, std::size_t most, std::string& body);
    std::exception_ptr playHls(const std::string& url, std::string text);  // hls_source.h
    void passOn(Leg& leg);  // copies a stream's body into the ring until it ends
    // Null once stopping. A leg that fetches a whole body (an HLS playlist or segment)
    // never gathers: the body is wanted at once, and the source writes it in one piece.
    std::unique_ptr<Leg> open(const std::string& url, int depth, bool whole = false);
    void close(std::unique_ptr<Leg> leg);
    bool pause(std::chrono::milliseconds d);  // false once stopping

    const HttpReader::Options m_options;
    ByteRing& m_out;
    HttpReader::Listener& m_listener;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_gathering{false};
    std::atomic<long long> m_stallTimeoutMs;
    std::mutex m_mutex;  // guards m_current (the leg stop() must reach)
    std::condition_variable m_wake;
    Leg* m_current = nullptr;
    std::thread m_thread;
};

}  // namespace velora::audio
