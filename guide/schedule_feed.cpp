#include "guide/schedule_feed.h"

#include "guide/feed_document.h"

namespace velora::guide {

QByteArray scheduleFeedAddress(const QByteArray& webHost) {
    return "http://" + webHost + "/Stream.aspx";
}

void loadScheduleDay(const QByteArray& feed, const QString& dayName, ScheduleTable& table,
                     const std::function<void()>& beforeRows) {
    // Each load parses into a document of its own, so a load started from `beforeRows`
    // cannot pull the nodes from under this one.
    const QDomDocument document = parseFeed(feed);
    table.reset();
    for (QDomNode slot = firstFeedItem(document, QStringLiteral("streaming"), beforeRows);
         !slot.isNull(); slot = slot.nextSibling()) {
        if (ElementText(slot, QStringLiteral("Day")) != dayName) {
            continue;
        }
        const QString hour = ElementText(slot, QStringLiteral("Hour"));
        QString title = ElementText(slot, QStringLiteral("Name"));
        if (title.isEmpty()) {
            title = ElementText(slot, QStringLiteral("Program"));
        }
        const QString description = ElementText(slot, QStringLiteral("Description"));
        const QString mark = description.isEmpty() ? QString() : QStringLiteral(">");
        table.appendRow({hour, title, mark, description});
    }
    table.setCurrentRow(0);
}

}  // namespace velora::guide
