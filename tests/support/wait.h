#pragma once
// The one wait of tests off the Qt event loop (QTest::qWaitFor serves the main thread):
// looks at a condition every few milliseconds until it holds or a generous limit has
// passed, so a test waits on what it needs, never on a fixed sleep.
//
// Thread: any; `ready` runs on the calling thread.

#include <chrono>
#include <thread>

namespace velora::test {

// Waits until `ready()` holds or `limit` has passed, looking every `every`; whether it
// held at the last look.
template <typename Ready>
bool waitUntil(Ready&& ready, std::chrono::milliseconds limit,
               std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) {
            return ready();
        }
        std::this_thread::sleep_for(every);
    }
    return true;
}

}  // namespace velora::test
