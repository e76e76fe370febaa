#pragma once

// One thread's wake-up that several others may give: a thread that waits on more than
// one source (the link on each connection it holds, the source reader on a connection's
// head and bytes) is woken by whichever has news, and otherwise sleeps until its own next
// deadline. A notify() that comes while nobody waits is kept for the next wait, so a
// waiter that looked at its sources first and then waits loses nothing.
//
// Threads: notify() from any thread; waitUntil() from the one thread that owns the
// signal. The lock is a leaf.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velora::audio {

class WakeSignal {
public:
    void notify() {
        {
            std::lock_guard lock(m_mutex);
            m_raised = true;
        }
        m_wake.notify_one();
    }

    // Returns at once when notified since the last wait, else at the next notify() or the
    // deadline; true when notified.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        m_wake.wait_until(lock, deadline, [&] { return m_raised; });
        const bool raised = m_raised;
        m_raised = false;
        return raised;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_raised = false;
};

}  // namespace velora::audio
