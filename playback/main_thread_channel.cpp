#include "playback/main_thread_channel.h"

#include <QThread>

#include "service/thread_contract.h"

namespace velora::playback {

struct MainThreadChannel::Job {
    std::function<void()> work;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ran = false;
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
        work();
        return true;
    }
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return false;
        }
        m_waiting.insert(job);
    }
    QMetaObject::invokeMethod(
        this, [this, job] { run(job); }, Qt::QueuedConnection);
    std::unique_lock lock(job->mutex);
    job->finished.wait(lock, [&] { return job->done; });
    return job->ran;
}

void MainThreadChannel::post(std::function<void()> work) {
    if (isClosed()) {
        return;
    }
    // The same queue as call(), so the order between the two is kept; close() drops it.
    QMetaObject::invokeMethod(
        this,
        [this, work = std::move(work)] {
            if (!isClosed()) {
                wakeNestedLoops();
                work();
            }
        },
        Qt::QueuedConnection);
}

void MainThreadChannel::wakeNestedLoops() {
    // A job may wait with events running (a cover lookup). GLib's dispatcher only hands
    // posted events to such a nested loop when something was posted after the outer
    // delivery began; jobs queued before this one would wait for it to finish. One empty
    // post lets them run in order meanwhile.
    QMetaObject::invokeMethod(
        this, [] {}, Qt::QueuedConnection);
}

void MainThreadChannel::run(const std::shared_ptr<Job>& job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting.erase(job) == 0) {
            return;  // released by close()
        }
    }
    wakeNestedLoops();
    job->work();
    std::lock_guard lock(job->mutex);
    job->done = true;
    job->ran = true;
    job->finished.notify_all();
}

void MainThreadChannel::close() {
    VELORA_ASSERT_MAIN_THREAD();
    releaseAll();
}

void MainThreadChannel::releaseAll() {
    std::set<std::shared_ptr<Job>> waiting;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        waiting.swap(m_waiting);
    }
    for (const auto& job : waiting) {
        std::lock_guard lock(job->mutex);
        job->done = true;
        job->finished.notify_all();
    }
}

}  // namespace velora::playback
