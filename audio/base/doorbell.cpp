#include "audio/base/doorbell.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace velora::audio {

namespace {

// The futex word of the counter: std::atomic<std::uint32_t> is the plain 32-bit word.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

std::uint32_t* word(const std::atomic<std::uint32_t>& a) {
    return reinterpret_cast<std::uint32_t*>(const_cast<std::atomic<std::uint32_t>*>(&a));
}

}  // namespace

void Doorbell::ring() {
    m_rings.fetch_add(1, std::memory_order_seq_cst);
    m_rings.notify_all();
    // Ordered after the count's change: a timed sleeper that registered too late to be
    // seen here reads the new count before it sleeps.
    if (m_timedSleepers.load(std::memory_order_seq_cst) > 0) {
        syscall(SYS_futex, word(m_rings), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }
}

bool Doorbell::waitUntil(std::uint32_t ticket,
                         std::chrono::steady_clock::time_point deadline) const {
    m_timedSleepers.fetch_add(1, std::memory_order_seq_cst);
    bool rung = false;
    for (;;) {
        if (m_rings.load(std::memory_order_seq_cst) != ticket) {
            rung = true;
            break;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            break;
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec relative{};
        relative.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        relative.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        // Sleeps only while the count is still the ticket (the kernel checks it under its
        // own lock); a ring, a signal or the time limit ends it, and the loop looks again.
        syscall(SYS_futex, word(m_rings), FUTEX_WAIT_PRIVATE, ticket, &relative, nullptr, 0);
    }
    m_timedSleepers.fetch_sub(1, std::memory_order_seq_cst);
    return rung;
}

}  // namespace velora::audio
