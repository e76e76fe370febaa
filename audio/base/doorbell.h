#pragma once

// A wake-up that the audio callback may give: no lock, no allocation, never blocks (an
// atomic counter and, only when someone sleeps on it, one futex wake).
//
// Thread: ring() from any thread, the audio callback included; wait() and waitUntil() on
// any thread. A sleeper takes a ticket first, then checks what it waits for, then waits on
// the ticket: a ring after the ticket was taken ends the wait at once, so none is missed.
// A ring may also end a wait for another reason than the sleeper's: it checks again.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace velora::audio {

class Doorbell {
public:
    std::uint32_t ticket() const { return m_rings.load(std::memory_order_seq_cst); }
    void ring();
    // Returns once the bell has rung since `ticket` was taken.
    void wait(std::uint32_t ticket) const { m_rings.wait(ticket, std::memory_order_seq_cst); }
    // As wait(), but gives up at `deadline`: true when the bell rang since `ticket`.
    bool waitUntil(std::uint32_t ticket, std::chrono::steady_clock::time_point deadline) const;

private:
    std::atomic<std::uint32_t> m_rings{0};
    // Sleepers of waitUntil(): the standard library's notify knows only its own waiters
    // (and may skip the wake when it sees none), so these are woken by ring() directly.
    mutable std::atomic<std::uint32_t> m_timedSleepers{0};
};

}  // namespace velora::audio
