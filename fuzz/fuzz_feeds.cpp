// The schedule and announcement loaders over any body, through the bounds check and the
// DOM parser as the panels load them. Failures are FeedError and nothing else.
#include <cstddef>
#include <cstdint>

#include "guide/announcement_feed.h"
#include "guide/feed_document.h"
#include "guide/schedule_feed.h"

using namespace velora::guide;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ScheduleTable schedule;
    try {
        loadScheduleDay(body, QString::fromUtf16(kScheduleDayNames[0]), schedule);
    } catch (const FeedError&) {
    }
    AnnouncementTable announcements;
    try {
        loadAnnouncementList(body, announcements);
        for (int row = 0; row < announcements.rowCount(); ++row) {
            composeDetailPage(announcements, row);
        }
    } catch (const FeedError&) {
    }
    return 0;
}
