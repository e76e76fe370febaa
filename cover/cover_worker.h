#pragma once
// Cover lookups off the main thread. One worker thread runs them one at a time, with an
// image-search client of its own that has the window client's settings and shares its
// cookies, so each lookup makes the requests, in the order, that the window's own client
// would make, while the window never waits for the network. The newest title wins: a
// new request abandons the running lookup (its connection closed, nothing found), and of
// the requests made meanwhile only the newest runs next.
//
// Thread: construct, call and destroy on one thread with an event loop (the main
// thread); the results are handed to it there, from its event loop.

#include <QByteArray>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "cover/raster.h"
#include "service/http_client.h"

namespace velora::cover {

struct CoverRequest {
    QByteArray mode;   // the station's cover-art mode
    QByteArray title;  // trimmed, worth a lookup (coverLookupWanted)
    int width = 0;     // the size to scale to
    int height = 0;
    bool wantLarge = false;  // also fit the picture for the desktop (large_cover.h)
};

struct CoverPicture {
    QByteArray title;  // the title it was found for
    Raster scaled;
    std::optional<Raster> large;
};

class CoverWorker final : public QObject {
public:
    using Found = std::function<void(const CoverPicture&)>;

    // `window` is the window's shared client: its settings, waiting limits and cookies
    // are used.
    // `imageSearchHost` is "host[:port]". `found` gets every picture that a lookup found
    // and that no newer request abandoned.
    CoverWorker(const service::HttpClient& window, QByteArray imageSearchHost, Found found);
    // Abandons what runs and waits for the worker to end (at once: every wait of a
    // lookup looks at its flags every few milliseconds).
    ~CoverWorker() override;

    void lookUp(CoverRequest request);
    // Abandons the running lookup and drops the one waiting to run: nothing is handed
    // over for either (the title changed to one that is not looked up).
    void forget();
    // Every lookup gives up at once and nothing more is looked up or handed over.
    void cancelAll();
    // Whether a lookup runs, waits to run, or has a result not yet handed over.
    bool busy() const { return m_outstanding > 0; }
    // Lookups running at this moment: 0 or 1.
    int running() const { return m_active.load() ? 1 : 0; }

private:
    void run();
    // The end of a lookup, on the owner's thread.
    void finished(std::optional<CoverPicture> picture,
                  const std::shared_ptr<std::atomic<bool>>& abandoned);

    service::HttpClient m_search;  // used by the worker thread alone
    const QByteArray m_imageSearchHost;
    const Found m_found;
    bool m_cancelled = false;  // owner's thread only
    int m_outstanding = 0;     // owner's thread only
    std::atomic<bool> m_active{false};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<CoverRequest> m_next;
    std::shared_ptr<std::atomic<bool>> m_abandon;  // of the running lookup
    bool m_stopping = false;
    std::thread m_thread;  // last: starts once everything above is there
};

}  // namespace velora::cover
