#pragma once
// Carries work from worker and engine threads to the main thread and waits until it has
// run there completely. Calls from one thread run in the order made; a call made on the
// main thread runs at once. The work runs from the main thread's event loop, or inside
// serveFor() while the main thread pauses.
//
// A piece of work runs alone: the window's own event processing does nothing while it
// runs (runningWork()), so a step that a worker waits for never takes up other work, a
// request or the listener's input in its middle.
//
// After close(), calls are dropped (they return false without running) and every caller
// still waiting is released, so no thread stays blocked while the program ends.

#include <QObject>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace velora::playback {

class MainThreadChannel final : public QObject {
    Q_OBJECT
public:
    // Must be created on the main thread.
    MainThreadChannel();
    ~MainThreadChannel() override;

    // Runs `work` on the main thread; true when it ran.
    bool call(std::function<void()> work);
    // Queues `work` for the main thread without waiting for it; it runs after the calls
    // this thread made before and before the ones it makes after. Dropped after close().
    void post(std::function<void()> work);
    // Main thread only: pauses the main thread for `duration`, running the work that
    // arrives meanwhile (and nothing else of the event loop) as it comes. Returns early
    // once the channel is closed.
    void serveFor(std::chrono::milliseconds duration);
    // Main thread only.
    void close();
    bool isClosed() const;
    // How many calls and posts wait for the main thread at this moment.
    std::size_t queued() const;
    // Main thread: whether it is in the middle of work from a channel.
    static bool runningWork();

private:
    struct Job;
    // Queues the job and asks the event loop to run the next one; false once closed.
    bool enqueue(const std::shared_ptr<Job>& job);
    // Runs the oldest queued job on the main thread; false when there was none.
    bool runNext();
    void wakeNestedLoops();
    void releaseAll();  // close() without its thread check
    static void runAlone(const std::function<void()>& work);

    mutable std::mutex m_mutex;
    std::condition_variable m_queued;  // serveFor() waits on it
    bool m_closed = false;
    std::deque<std::shared_ptr<Job>> m_queue;  // in the order made
};

}  // namespace velora::playback
