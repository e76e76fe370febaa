/*
 * Turns a song title and a station's cover-art mode into where its cover is looked for: the mode's
 * source kind and address prefix, a file name built from the artist, the image-search request
 * target, and the address scraped from a search result page. Every function is a pure operation on
 * bytes and keeps no state, so they can be called in any order.
 */
#include "cover/cover_address.h"

#include "service/text_rules.h"

namespace velora::cover {

namespace {

// The text before the first `separator`, trimmed; the whole text when it holds none.
QByteArrayView before(QByteArrayView text, char separator) {
    const qsizetype at = text.indexOf(separator);
    return at < 0 ? text : text.first(at);
}

}  // namespace

QByteArray CoverFileName(QByteArrayView title) {
    const QByteArray s = service::trimmedBytes(title);
    const qsizetype dash = s.indexOf('-');
    // A dash at index 0 or no dash at all leaves the artist empty, so "-Song" gives ".JPG".
    QByteArray artist =
        dash > 0 ? service::trimmedBytes(QByteArrayView(s).first(dash)) : QByteArray();
    if (artist.contains('/')) {
        artist = service::trimmedBytes(before(artist, '/'));
    }
    if (artist.contains('&')) {
        // 'Ann & Bo - X' gives the artist 'Ann & Bo', cut to 'Ann ', trimmed to 'Ann', so the
        // result is 'Ann.JPG'.
        artist = service::trimmedBytes(before(artist, '&'));
    }
    // Only the space byte is replaced; other blanks stay as they are.
    artist.replace(" ", "%20");
    return service::trimmedBytes(artist) + ".JPG";
}

QByteArray imageSearchTarget(QByteArrayView encodedTitle) {
    // The title must already be URL-form encoded; the query parameters after it are fixed.
    return "/images?q=" + encodedTitle.toByteArray() + "&um=1&hl=tr&biw=1362&bih=585&uss=1";
}

QByteArray scrapedCoverAddress(QByteArrayView page) {
    static constexpr QByteArrayView kMarker = "src=http://";
    // Without the marker the window starts at the eleventh character all the same.
    const qsizetype marker = page.indexOf(kMarker);
    const qsizetype from = marker < 0 ? kMarker.size() - 1 : marker + kMarker.size();
    // A marker too near the end of the page, or a page shorter than eleven bytes, gives an empty
    // window.
    const QByteArrayView window =
        from >= page.size() ? QByteArrayView()
                            : page.sliced(from).first(qMin<qsizetype>(500, page.size() - from));
    const qsizetype end = window.indexOf(QByteArrayView(":http://"));
    const QByteArrayView head = end > 0 ? window.first(end) : QByteArrayView();
    return "http://" + head.toByteArray();
}

CoverSource coverSourceOf(QByteArrayView mode) {
    if (mode == QByteArrayView("g")) {
        return CoverSource::ImageSearch;
    }
    if (mode.startsWith("w-")) {
        return CoverSource::Title;
    }
    if (mode.startsWith("f-")) {
        return CoverSource::FileName;
    }
    return CoverSource::None;
}

QByteArray coverPrefix(QByteArrayView mode) {
    return mode.size() <= 2
               ? QByteArray()
               : mode.sliced(2).first(qMin<qsizetype>(100, mode.size() - 2)).toByteArray();
}

}  // namespace velora::cover
