#pragma once

// What the connections of one HLS stream share, so that a reconnect carries on where the
// stream stands instead of starting it over: the variants and the one playing, the media
// sequence number of the next segment, when the playlist may next be asked for, the keys
// and init section already fetched, the last audio written, and whether the stream has
// played its last segment.
//
// One source at a time holds the state (a Lease): the link keeps a stalled connection
// while it tries new ones, and only the holder ever asks the server for anything, so no
// number of reconnects multiplies the requests. The others wait for it to let go.
//
// Threads: tryLease(), resumable() and finished() from any thread; the state only through
// a lease, on the thread that took it (it is released there).

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/format/format_probe.h"
#include "audio/format/mp4_boxes.h"
#include "audio/net/hls_playlist.h"

namespace velora::audio {

class HlsSession {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxKeys = 8;
    static constexpr std::size_t kTailBytes = 64 * 1024;

    struct State {
        std::vector<hls::Variant> variants;  // in the order tried; empty without a master
        std::size_t variant = 0;             // the one playing
        std::string mediaUrl;                // the media playlist; empty until known
        std::optional<std::uint64_t> next;   // the sequence number of the next segment
        double targetSeconds = 0;            // 0 until a media playlist was read
        std::optional<Clock::time_point> nextPlaylistAt;  // the earliest next request
        int playlistFailures = 0;                         // in a row
        std::map<std::string, std::array<std::uint8_t, 16>> keys;
        std::string initUrl;  // the init section `init` was read from
        std::optional<mp4::Track> init;
        // The last audio written (at most kTailBytes) and its codec: a source that resumes
        // writes it first, so the link finds where its audio continues the stream's.
        std::vector<std::uint8_t> tail;
        std::optional<StreamFormat> tailCodec;
        bool finished = false;
    };

    class Lease {
    public:
        State& operator*() const { return *m_state; }
        State* operator->() const { return m_state; }

    private:
        friend class HlsSession;
        Lease(std::unique_lock<std::mutex> lock, State& state)
            : m_lock(std::move(lock)), m_state(&state) {}
        std::unique_lock<std::mutex> m_lock;
        State* m_state;
    };

    // The state, unless another source holds it.
    std::optional<Lease> tryLease() {
        std::unique_lock lock(m_mutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            return std::nullopt;
        }
        return Lease(std::move(lock), m_state);
    }

    // Whether the media playlist (or the master's variants) is known: a new connection
    // resumes instead of starting over.
    bool resumable() const { return m_resumable; }
    void setResumable() { m_resumable = true; }
    // Whether the stream's last segment was played (an ended playlist).
    bool finished() const { return m_finished; }
    void setFinished() { m_finished = true; }

private:
    std::mutex m_mutex;
    State m_state;
    std::atomic<bool> m_resumable{false};
    std::atomic<bool> m_finished{false};
};

}  // namespace velora::audio
