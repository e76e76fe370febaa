#pragma once
// Work a test does on a thread of its own, as the engine's threads do it, while the main
// thread goes on handling events (the work may wait for the window).
//
// Thread: main thread only.

#include <QTest>
#include <atomic>
#include <functional>
#include <thread>

namespace velora::test {

// Runs `work` on a new thread, handles events until it has ended and joins the thread,
// so nothing of the test outlives it. False when it took longer than `limitMs` (it is
// still waited for).
inline bool runOnWorkerThread(const std::function<void()>& work, int limitMs = 10000) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    const bool inTime = QTest::qWaitFor([&] { return done.load(); }, limitMs);
    while (!done.load()) {
        QTest::qWait(10);
    }
    worker.join();
    return inTime;
}

}  // namespace velora::test
