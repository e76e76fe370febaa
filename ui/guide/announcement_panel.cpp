/*
 * Builds the announcement list and its hidden detail box as children of the given panel, and fills
 * them from the announcement feed. RefreshAnnouncements stores the fetched body in
 * AnnouncementFeedText and then calls LoadAnnouncements, which rebuilds dxMemData2. The list
 * follows that table through its signals and paints each row with paintRow. A press on a row
 * reaches DBCtrlGrid2Click, which puts the current row's page into WebBrowser1 and shows Panel2
 * over the list until SpeedButton9Click hides it.
 */
#include "ui/guide/announcement_panel.h"

#include <QCoreApplication>
#include <QFrame>
#include <QPainter>
#include <QToolButton>

#include "guide/announcement_feed.h"
#include "guide/feed_document.h"
#include "service/http_client.h"
#include "service/thread_contract.h"
#include "ui/guide/redraw_pause.h"
#include "ui/handler_guard.h"
#include "ui/html_view.h"
#include "ui/log.h"
#include "ui/pending_events.h"

namespace velora::ui {

AnnouncementList::AnnouncementList(guide::AnnouncementTable& table, QWidget* parent)
    : FeedListView(table, 71, parent),
      m_titleFont(cellFont(QStringLiteral("Tahoma"), 11, true, true)),
      m_textFont(cellFont(QStringLiteral("Tahoma"), 11, false, true)),
      m_markFont(cellFont(QStringLiteral("Arial"), 19, true, false)) {}

// The title and text are joined with ". " only when both are present, so a row with title "A" and
// no text reads "A", not "A. ".
QString AnnouncementList::rowText(int row) const {
    using guide::AnnouncementTable;
    const QString title = table().value(row, AnnouncementTable::baslik);
    const QString text = table().value(row, AnnouncementTable::detay);
    return title.isEmpty() || text.isEmpty() ? title + text : title + QStringLiteral(". ") + text;
}

// Cells are placed relative to the row rectangle: a single-line title across the top, the wrapped
// text in the 52-pixel box below it, and the red mark at the right edge. The title stays black,
// while the text follows the palette.
void AnnouncementList::paintRow(QPainter& painter, int row, const QRect& rect) {
    using guide::AnnouncementTable;
    drawCellText(painter, rect, QRect(9, 1, 272, 17), table().value(row, AnnouncementTable::baslik),
                 m_titleFont, Qt::black);
    drawCellText(painter, rect, QRect(8, 17, 273, 52), table().value(row, AnnouncementTable::detay),
                 m_textFont, palette().color(QPalette::WindowText), true);
    drawCellText(painter, rect, QRect(281, 17, 19, 22), table().value(row, AnnouncementTable::ok),
                 m_markFont, QColor(218, 7, 7));
}

AnnouncementPanel::AnnouncementPanel(QWidget* panel, service::HttpClient& http,
                                     const Environment& env, const QImage& rowPicture)
    : m_http(http), m_env(env) {
    DBCtrlGrid2 = new AnnouncementList(dxMemData2, panel);
    DBCtrlGrid2->setObjectName(QStringLiteral("DBCtrlGrid2"));
    // 321 is the 304-pixel row width plus the 17-pixel scroll bar, and 355 / 71 gives the five
    // visible rows.
    DBCtrlGrid2->setGeometry(0, 65, 321, 355);
    DBCtrlGrid2->setRowPicture(rowPicture);
    DBCtrlGrid2->show();  // also when the panel is already on screen
    connect(DBCtrlGrid2, &FeedListView::rowPressed, this, [this] { DBCtrlGrid2Click(); });

    // The box covers y 62 to 441, so it overlaps the list; it stays hidden until a row press shows
    // it.
    Panel2 = new QFrame(panel);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(0, 62, 320, 379);
    Panel2->setFrameStyle(QFrame::NoFrame);
    Panel2->setAutoFillBackground(true);
    QPalette silver = Panel2->palette();
    silver.setColor(QPalette::Window, QColor(192, 192, 192));
    Panel2->setPalette(silver);
    Panel2->hide();
    SpeedButton9 = new QToolButton(Panel2);
    SpeedButton9->setObjectName(QStringLiteral("SpeedButton9"));
    SpeedButton9->setGeometry(0, 1, 81, 23);
    SpeedButton9->setText(QStringLiteral("Kapat"));
    SpeedButton9->setFocusPolicy(Qt::NoFocus);
    connect(SpeedButton9, &QToolButton::clicked, this, [this] { SpeedButton9Click(); });
    WebBrowser1 = new HtmlView(Panel2);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setGeometry(0, 24, 320, kBrowserHeight);
}

void AnnouncementPanel::setRowPicture(const QImage& picture) {
    DBCtrlGrid2->setRowPicture(picture);
}

void AnnouncementPanel::RefreshAnnouncements() {
    VELORA_ASSERT_MAIN_THREAD();
    // Only the fetch is caught here, so LoadAnnouncements still runs on the previous body; a
    // failure of the load itself goes out to guarded.
    guarded(m_env, [this] {
        try {
            AnnouncementFeedText = m_http.get(guide::announcementFeedAddress(m_env.hosts.web));
        } catch (const std::exception& e) {
            qCInfo(lcUiGuide) << "announcement fetch failed, keeping the last feed:" << e.what();
        }
        LoadAnnouncements();
    });
}

void AnnouncementPanel::LoadAnnouncements() {
    VELORA_ASSERT_MAIN_THREAD();
    // The pause is begun from the loader's callback rather than here, and each callback runs
    // pending events so the window keeps responding during a long load.
    RedrawPause pause(*DBCtrlGrid2);
    guide::loadAnnouncementList(AnnouncementFeedText, dxMemData2, [&pause] {
        pause.begin();
        processPendingEvents();
    });
}

void AnnouncementPanel::DBCtrlGrid2Click() {
    try {
        // The browser is set back to kBrowserHeight before and after the page is replaced, so it
        // fits the box whatever size loading leaves.
        WebBrowser1->resize(WebBrowser1->width(), kBrowserHeight);
        if (!dxMemData2.isOpen()) {
            return;  // nothing loaded yet: there is no row to read
        }
        LoadHtmlIntoBrowser(*WebBrowser1,
                            guide::composeDetailPage(dxMemData2, dxMemData2.currentRow()));
        WebBrowser1->resize(WebBrowser1->width(), kBrowserHeight);
        // raise puts the box above every sibling, including the list it overlaps.
        Panel2->show();
        Panel2->raise();
    } catch (const std::exception& e) {
        qCInfo(lcUiGuide) << "announcement detail not shown:" << e.what();
    }
}

void AnnouncementPanel::SpeedButton9Click() {
    Panel2->hide();
}

void AnnouncementPanel::LoadHtmlIntoBrowser(HtmlView& view, const QString& text) {
    // The view replaces its page at once and fetches the pictures in the background,
    // so there is no blank page to wait for.
    view.loadHtml(text);
}

}  // namespace velora::ui
