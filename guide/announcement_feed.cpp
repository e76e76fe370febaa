/*
 * Builds the announcement feed's address, fills an AnnouncementTable from a parsed feed and
 * renders one stored row as an HTML page. loadAnnouncementList parses before resetting, so a
 * malformed body throws with the table untouched; each item then becomes a five-column row read
 * through ElementText, with a fixed arrow mark.
 */
#include "guide/announcement_feed.h"

#include "guide/feed_document.h"

namespace velora::guide {

QByteArray announcementFeedAddress(const QByteArray& webHost) {
    return "http://" + webHost + "/Announcement.aspx";
}

void loadAnnouncementList(const QByteArray& feed, AnnouncementTable& table,
                          const std::function<void()>& beforeRows) {
    // A document of its own per load, as in loadScheduleDay.
    const QDomDocument document = parseFeed(feed);
    table.reset();
    for (QDomNode item = firstFeedItem(document, QStringLiteral("announcement"), beforeRows);
         !item.isNull(); item = item.nextSibling()) {
        // Five entries, one per AnnouncementTable column; appendRow then fits each to its column
        // width, so a long Body is cut to 2000 characters.
        QStringList row(5);
        row[AnnouncementTable::baslik] = ElementText(item, QStringLiteral("Title"));
        row[AnnouncementTable::detay] = ElementText(item, QStringLiteral("ShortContent"));
        row[AnnouncementTable::ok] = QStringLiteral(">");
        row[AnnouncementTable::icerik] = ElementText(item, QStringLiteral("Body"));
        row[AnnouncementTable::resimlink] = ElementText(item, QStringLiteral("ImageUrl"));
        table.appendRow(row);
    }
}

QString composeDetailPage(const AnnouncementTable& table, int row) {
    // FeedTable::value gives empty text for a row outside the table, so such a row still yields
    // the whole page with empty values.
    return QStringLiteral("<html><body style=\"border:0px;margin:3px\">") +
           table.value(row, AnnouncementTable::baslik) + QStringLiteral("<br>") +
           table.value(row, AnnouncementTable::detay) + QStringLiteral("<br>") +
           QStringLiteral("<img src=\"") + table.value(row, AnnouncementTable::resimlink) +
           QStringLiteral("\" style=\"width:280px;height:auto\"><br>") +
           table.value(row, AnnouncementTable::icerik) + QStringLiteral("</body></html>");
}

}  // namespace velora::guide
