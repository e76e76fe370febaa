/*
 * Runs cover lookups on one worker thread. lookUp puts a request in a single waiting slot,
 * replacing any earlier one, and sets the running lookup's abandon flag. run takes the slot, gives
 * the lookup a fresh flag and a time limit, and posts the result back to the owner's event loop.
 * There, finished drops the result if it was abandoned or cancelled. m_mutex guards the slot, the
 * running flag and m_stopping, while m_outstanding counts each request from lookUp to finished on
 * the owner's thread.
 */
#include "cover/cover_worker.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>

#include "cover/cover_lookup.h"
#include "cover/log.h"

namespace velora::cover {

namespace {

// Keeps the window client's other wait settings but clears its three hooks, so the worker's client
// ends a wait only through its own cancelAll and each lookup's bounds.
service::WaitPolicy workerWaiting(service::WaitPolicy window) {
    window.pumpEvents = nullptr;  // nothing to pump on the worker
    window.cancelled = nullptr;   // a flag of its own (cancelAll)
    window.abandoned = nullptr;
    return window;
}

}  // namespace

CoverWorker::CoverWorker(const service::HttpClient& window, QByteArray imageSearchHost, Found found)
    : m_search(window.profile()),
      m_imageSearchHost(std::move(imageSearchHost)),
      m_found(std::move(found)) {
    m_search.shareCookiesWith(window);
    m_search.setWaitPolicy(workerWaiting(window.waitPolicy()));
    // Started after the cookies and the waiting policy are set, so run never sees a half-prepared
    // client.
    m_thread = std::thread([this] { run(); });
}

CoverWorker::~CoverWorker() {
    // Makes the running lookup give up first, so join waits only until that lookup's wait next
    // looks at its flags.
    cancelAll();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CoverWorker::lookUp(CoverRequest request) {
    // After cancelAll nothing is queued and m_outstanding stays as it is, so busy() can fall to
    // false.
    if (m_cancelled) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (!m_next) {
            ++m_outstanding;  // a request that replaces a waiting one is counted once
        }
        m_next = std::move(request);
        // The running lookup's result will be dropped in finished, and the lookup ends early, so
        // the new request runs next.
        if (m_abandon) {
            m_abandon->store(true);
        }
    }
    m_wake.notify_all();
}

void CoverWorker::cancelAll() {
    m_cancelled = true;
    m_search.cancelAll();
    forget();
}

void CoverWorker::forget() {
    std::lock_guard lock(m_mutex);
    // Only the waiting request is counted off here; the running one is counted off when its
    // finished call arrives.
    if (m_next) {
        m_next.reset();
        --m_outstanding;
    }
    if (m_abandon) {
        m_abandon->store(true);
    }
}

void CoverWorker::run() {
    const CoverFinder finder(m_search, m_imageSearchHost);
    for (;;) {
        CoverRequest request;
        std::shared_ptr<std::atomic<bool>> abandon;
        {
            std::unique_lock lock(m_mutex);
            // Stopping wins even over a waiting request, so the destructor never waits for a fresh
            // lookup.
            m_wake.wait(lock, [&] { return m_stopping || m_next; });
            if (m_stopping) {
                return;
            }
            request = std::move(*m_next);
            m_next.reset();
            // Each lookup gets its own flag, captured for finished. For example, with A running
            // when B arrives, A's flag is set and its posted result is dropped, while B starts
            // with a new flag that is false.
            abandon = std::make_shared<std::atomic<bool>>(false);
            m_abandon = abandon;
            m_active = true;
        }
        std::optional<Raster> large;
        std::optional<Raster> scaled = finder.find(
            request.mode, request.title, request.width, request.height,
            {abandon, QDeadlineTimer(kLookupTimeLimitMs)}, request.wantLarge ? &large : nullptr);
        std::optional<CoverPicture> picture;
        if (scaled) {
            picture = CoverPicture{request.title, std::move(*scaled), std::move(large)};
        }
        {
            std::lock_guard lock(m_mutex);
            // Cleared before posting, so a lookUp from now on cannot drop this already finished
            // result.
            m_abandon.reset();
            m_active = false;
        }
        // Queued to this object's thread, because m_found, m_cancelled and m_outstanding are used
        // there alone.
        QMetaObject::invokeMethod(
            this,
            [this, picture = std::move(picture), abandon]() mutable {
                finished(std::move(picture), abandon);
            },
            Qt::QueuedConnection);
    }
}

void CoverWorker::finished(std::optional<CoverPicture> picture,
                           const std::shared_ptr<std::atomic<bool>>& abandoned) {
    // Counted down for every lookup that ran, whether or not it found anything.
    --m_outstanding;
    if (!picture || abandoned->load() || m_cancelled) {
        return;
    }
    m_found(*picture);
}

}  // namespace velora::cover
