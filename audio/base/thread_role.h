#pragma once

// Checks of the thread roles the engine's headers state (see the map in engine.h). A
// thread claims its role when it starts; code that belongs to one role backs that with
// VELORA_ASSERT_ROLE(role), which stops a debug build (the asan and tsan presets) when
// another thread gets there. Release builds compile the check away.

#include <pthread.h>

#include <atomic>
#include <cassert>
#include <thread>

namespace velora::audio {

class ThreadRole {
public:
    // By the thread that takes the role, first thing. The name (at most 15 characters)
    // shows in /proc/<pid>/task/*/comm, top and debuggers.
    void claim(const char* name) {
        m_id.store(std::this_thread::get_id(), std::memory_order_relaxed);
        pthread_setname_np(pthread_self(), name);
    }
    // True on the thread that claimed the role.
    bool current() const {
        return m_id.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    std::atomic<std::thread::id> m_id{};
};

}  // namespace velora::audio

#define VELORA_ASSERT_ROLE(role) assert((role).current() && "called from the wrong thread")
#define VELORA_ASSERT_NOT_ROLE(role) assert(!(role).current() && "called from the wrong thread")
