#pragma once

// The engine's one I/O thread (velora-io): every HTTP transfer of its streams (stream,
// playlist, HLS segment) runs here, on one curl multi handle, so a stream costs no thread
// of its own for its network side and the transfers share curl's DNS and connection
// caches.
//
// A Transfer is an easy handle with rules of its own (http_reader.h). The loop adds it,
// drives curl (whose callbacks run on this thread), and between rounds asks each transfer
// what it wants (tend()): pause or resume, when it next needs the loop, or to leave. A
// transfer curl reports done is taken out of the multi handle first and then told
// (finished()); it stays with the loop, out of curl, for as long as tend() says it still
// has work (a body's last bytes that a full ring could not take yet).
//
// Lifetimes: a transfer that has left the loop (its tend() said so, or remove() returned)
// is never touched by the loop again. remove() is what a transfer's owner calls before it
// destroys it: it waits until the loop is between two rounds, so never while the loop is
// inside one of the transfer's callbacks.
//
// Thread: add(), remove() and wake() from any thread but the loop's own; wake() takes no
// lock (curl_multi_wakeup), so it may be called under any lock, a ring's included. The
// Transfer's functions run on the loop thread, with no lock of the loop held. The loop's
// own lock is a leaf.

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "audio/base/thread_role.h"
#include "net/curl_handles.h"

namespace velora::audio {

class IoLoop {
public:
    using Clock = std::chrono::steady_clock;

    class Transfer {
    public:
        // The easy handle, set up before add(). Loop thread only from add() on.
        virtual CURL* easy() = 0;
        // Between rounds: act on what has changed (a stop, room in a full ring, a pause
        // to end or begin, a time-out). Returns when the loop must ask again at the
        // latest (Clock::time_point::max() for never), or nullopt to leave the loop.
        virtual std::optional<Clock::time_point> tend(Clock::time_point now) = 0;
        // curl has ended the transfer with `code`; it is out of the multi handle already.
        // tend() follows in the same round.
        virtual void finished(CURLcode code) = 0;

    protected:
        ~Transfer() = default;
    };

    IoLoop();   // starts the thread
    ~IoLoop();  // every transfer has left by now; ends and joins the thread
    IoLoop(const IoLoop&) = delete;
    IoLoop& operator=(const IoLoop&) = delete;

    // Hands `transfer` to the loop; false when curl could not make the multi handle (the
    // transfer never starts).
    bool add(Transfer& transfer);
    // Returns once the loop is done with `transfer` for good (at once when it has left).
    void remove(Transfer& transfer);
    // The loop runs a round soon: a transfer has news for its tend().
    void wake();
    const ThreadRole& role() const { return m_role; }

private:
    struct Member {
        Transfer* transfer;
        bool inMulti;
    };

    void run();
    // Loop thread: takes the added and removed transfers in.
    void admit();
    // Loop thread: each member's tend(); drops those that leave. Returns the earliest time
    // one of them asked for.
    Clock::time_point tendAll();
    void drop(Transfer* transfer);                  // under m_mutex
    bool isMember(const Transfer* transfer) const;  // under m_mutex

    net::Multi m_multi;
    ThreadRole m_role;
    std::mutex m_mutex;
    std::condition_variable m_left;  // a member has left
    std::vector<Transfer*> m_adds;
    std::vector<Transfer*> m_removals;
    // Written by the loop thread under m_mutex; the loop reads it without.
    std::vector<Member> m_members;
    bool m_quit = false;
    std::thread m_thread;
};

}  // namespace velora::audio
