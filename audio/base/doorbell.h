#pragma once

// A wake-up that the audio callback may give: no lock, no allocation, never blocks (an
// atomic counter and, only when someone sleeps on it, one futex wake).
//
// Thread: ring() from any thread, the audio callback included; wait() on any thread. A
// sleeper takes a ticket first, then checks what it waits for, then waits on the ticket:
// a ring after the ticket was taken ends the wait at once, so none is missed. A ring may
// also end a wait for another reason than the sleeper's: it checks again.

#include <atomic>
#include <cstdint>

namespace velora::audio {

class Doorbell {
public:
    std::uint32_t ticket() const { return m_rings.load(std::memory_order_seq_cst); }
    void ring() {
        m_rings.fetch_add(1, std::memory_order_seq_cst);
        m_rings.notify_all();
    }
    // Returns once the bell has rung since `ticket` was taken.
    void wait(std::uint32_t ticket) const { m_rings.wait(ticket, std::memory_order_seq_cst); }

private:
    std::atomic<std::uint32_t> m_rings{0};
};

}  // namespace velora::audio
