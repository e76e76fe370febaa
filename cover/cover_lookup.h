#pragma once
// The cover lookup behind a title change: find the picture's address by the station's
// cover-art mode, download it, decode it and scale it to the cover's size.
//
// Thread: the thread its search client belongs to; a lookup blocks that thread until it
// ends (the program runs lookups on a cover worker, cover_worker.h). A lookup keeps all of
// its temporaries to itself; its bounds end it early (a newer title, its time limit), its
// connection closed and nothing found.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

#include "cover/raster.h"
#include "service/http_client.h"

namespace velora::cover {

// Whether a (trimmed) title is worth a cover picture: not empty and not an advert
// ("reklam" in any letter case).
bool coverLookupWanted(const QString& title);

// What ends a lookup before its end: a flag set when the lookup is no longer wanted (a
// newer title), and a time limit for the whole lookup however slowly its hosts answer.
struct LookupBounds {
    std::shared_ptr<std::atomic<bool>> abandoned;  // may be null
    QDeadlineTimer deadline{QDeadlineTimer::Forever};
};

// The time a lookup may take in all, requests and decoding together: short enough that
// a cover never arrives titles after its own.
inline constexpr int kLookupTimeLimitMs = 10000;

class CoverFinder {
public:
    // `search` asks the image search (with the window's settings and cookies); the client
    // each download makes for itself waits and gives up as that one does. `imageSearchHost`
    // is "host[:port]".
    CoverFinder(service::HttpClient& search, QByteArray imageSearchHost);

    // The cover of `title` (trimmed, worth a lookup) scaled to `width` x `height`, or
    // nullopt when there is nothing to show: no address for the mode, a failed request,
    // data that is not a usable JPEG, a size the resampler refuses, a lookup abandoned or
    // out of time. Never throws. With `large`, a found picture is also fitted into it for
    // the desktop (see large_cover.h).
    std::optional<Raster> find(const QByteArray& mode, const QByteArray& title, int width,
                               int height, const LookupBounds& bounds = {},
                               std::optional<Raster>* large = nullptr) const;

    // The address the mode gives for `title`; empty when there is none. May ask the
    // image search (and throw HttpError when that fails).
    QByteArray coverAddress(const QByteArray& mode, const QByteArray& title) const;

private:
    QByteArray coverAddress(const QByteArray& mode, const QByteArray& title,
                            const service::WaitPolicy& wait) const;
    std::optional<QByteArray> download(const QByteArray& address,
                                       const service::WaitPolicy& wait) const;
    // The shared client's waiting, ended early by `bounds`.
    service::WaitPolicy waitWithin(const LookupBounds& bounds) const;

    service::HttpClient& m_search;
    QByteArray m_imageSearchHost;
};

}  // namespace velora::cover
