#pragma once

// What the connections of one HLS stream share, so that a reconnect carries on where the
// stream stands instead of starting it over: the variants and the one playing, the media
// sequence number of the next segment, when the playlist may next be asked for, the keys
// and init section already fetched, the last audio written, and whether the stream has
// played its last segment.
//
// One source at a time holds the state (a Lease): the link keeps a stalled connection
// while it tries new ones, and only the holder ever asks the server for anything, so no
// number of reconnects multiplies the requests. The others wait for it to let go, woken
// when it does.
//
// Threads: lease(), wake(), resumable() and finished() from any thread; the state only
// through a lease, on the thread that took it (it is released there). Lock order: a
// waiter holds m_waitMutex while it tries m_mutex.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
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
        // A segment fetched whole whose source stopped before it was written (the link
        // replacing a connection stops it wherever it is): the next source writes it
        // without asking the server for it again.
        struct Held {
            std::uint64_t sequence;
            std::vector<std::uint8_t> body;
        };
        std::optional<Held> held;
        bool finished = false;
    };

    class Lease {
    public:
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (m_lock.owns_lock()) {
                m_lock.unlock();
                m_session->released();
            }
        }
        State& operator*() const { return *m_state; }
        State* operator->() const { return m_state; }

    private:
        friend class HlsSession;
        Lease(std::unique_lock<std::mutex> lock, HlsSession& session)
            : m_lock(std::move(lock)), m_session(&session), m_state(&session.m_state) {}

        std::unique_lock<std::mutex> m_lock;
        HlsSession* m_session;
        State* m_state;
    };

    // The state, once no other source holds it; nothing once `stopping` says so (looked at
    // whenever wake() is called).
    template <typename Stopping>
    std::optional<Lease> lease(const Stopping& stopping) {
        std::unique_lock wait(m_waitMutex);
        for (;;) {
            std::unique_lock lock(m_mutex, std::try_to_lock);
            if (lock.owns_lock()) {
                return Lease(std::move(lock), *this);
            }
            if (stopping()) {
                return std::nullopt;
            }
            m_released.wait(wait);
        }
    }
    // Wakes the sources waiting in lease() to look at whether they are stopping.
    void wake() { released(); }

    // Whether the media playlist (or the master's variants) is known: a new connection
    // resumes instead of starting over.
    bool resumable() const { return m_resumable; }
    void setResumable() { m_resumable = true; }
    // Whether the stream's last segment was played (an ended playlist).
    bool finished() const { return m_finished; }
    void setFinished() { m_finished = true; }

private:
    void released() {
        { std::lock_guard lock(m_waitMutex); }
        m_released.notify_all();
    }

    std::mutex m_waitMutex;
    std::condition_variable m_released;
    std::mutex m_mutex;  // held by the lease
    State m_state;
    std::atomic<bool> m_resumable{false};
    std::atomic<bool> m_finished{false};
};

}  // namespace velora::audio
