#include "playback/main_thread_channel.h"

#include <QThread>

#include "service/thread_contract.h"

namespace velora::playback {

namespace {
// How deep the main thread is in channel work (work may run inside work through another
// handler's event processing).
int g_workDepth = 0;
}  // namespace

struct MainThreadChannel::Job {
    std::function<void()> work;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ran = false;

    void finish(bool hasRun) {
        std::lock_guard lock(mutex);
        done = true;
        ran = hasRun;
        finished.notify_all();
    }
};

MainThreadChannel::MainThreadChannel() = default;

// The last owner may be a worker run that outlived the window: the destructor releases
// waiters from whichever thread drops it, so it skips close()'s thread check.
MainThreadChannel::~MainThreadChannel() {
    releaseAll();
}

bool MainThreadChannel::isClosed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

bool MainThreadChannel::call(std::function<void()> work) {
    if (QThread::currentThread() == thread()) {
        if (isClosed()) {
            return false;
        }
        runAlone(work);
        return true;
    }
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    if (!enqueue(job)) {
        return false;
    }
    std::unique_lock lock(job->mutex);
    job->finished.wait(lock, [&] { return job->done; });
    return job->ran;
}

void MainThreadChannel::post(std::function<void()> work) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    enqueue(job);  // nobody waits; close() drops it
}

bool MainThreadChannel::enqueue(const std::shared_ptr<Job>& job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return false;
        }
        m_queue.push_back(job);
    }
    m_queued.notify_all();
    // One event per job: whichever runs first (this event, an earlier one or serveFor())
    // takes the oldest job, so the order is kept.
    QMetaObject::invokeMethod(
        this, [this] { runNext(); }, Qt::QueuedConnection);
    return true;
}

bool MainThreadChannel::runNext() {
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty()) {
            return false;  // already run, or released by close()
        }
        job = std::move(m_queue.front());
        m_queue.pop_front();
    }
    wakeNestedLoops();
    runAlone(job->work);
    job->finish(true);
    return true;
}

void MainThreadChannel::runAlone(const std::function<void()>& work) {
    ++g_workDepth;
    struct Leave {
        ~Leave() { --g_workDepth; }
    } leave;
    work();
}

bool MainThreadChannel::runningWork() {
    VELORA_ASSERT_MAIN_THREAD();
    return g_workDepth > 0;
}

std::size_t MainThreadChannel::queued() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void MainThreadChannel::serveFor(std::chrono::milliseconds duration) {
    VELORA_ASSERT_MAIN_THREAD();
    const auto until = std::chrono::steady_clock::now() + duration;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (!m_queued.wait_until(lock, until, [&] { return m_closed || !m_queue.empty(); }) ||
                m_closed) {
                return;
            }
        }
        runNext();
    }
}

void MainThreadChannel::wakeNestedLoops() {
    // A job may let events run (work that processes them itself). GLib's dispatcher only hands
    // posted events to such a nested loop when something was posted after the outer
    // delivery began; jobs queued before this one would wait for it to finish. One empty
    // post lets them run in order meanwhile.
    QMetaObject::invokeMethod(
        this, [] {}, Qt::QueuedConnection);
}

void MainThreadChannel::close() {
    VELORA_ASSERT_MAIN_THREAD();
    releaseAll();
}

void MainThreadChannel::releaseAll() {
    std::deque<std::shared_ptr<Job>> queued;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        queued.swap(m_queue);
    }
    m_queued.notify_all();
    for (const auto& job : queued) {
        job->finish(false);
    }
}

}  // namespace velora::playback
