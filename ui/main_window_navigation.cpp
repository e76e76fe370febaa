// The tab strip, dragging the window, the credit menu and the contact links.
#include <QCoreApplication>
#include <QWindow>

#include "ui/handler_guard.h"
#include "ui/main_window.h"
#include "ui/pending_events.h"

namespace velora::ui {

// Connects the window's controls to their handlers. Image1 and Image2 share one press handler and
// one context menu. A click on Image15 goes straight to the announcements grid's own handler.
void TForm1::wireHandlers() {
    connect(tab, &ImageControl::mousePressed, this,
            [this](Qt::MouseButton b, QPoint p) { tabMouseDown(b, p.x(), p.y()); });
    for (ImageControl* background : {Image1, Image2}) {
        connect(background, &ImageControl::mousePressed, this,
                [this](Qt::MouseButton b, QPoint) { Image1MouseDown(b); });
        background->setContextMenuPolicy(Qt::CustomContextMenu);
        // popup takes screen coordinates, so the click point is mapped from the background's own
        // coordinates.
        connect(background, &QWidget::customContextMenuRequested, this,
                [this, background](QPoint at) { PopupMenu1->popup(background->mapToGlobal(at)); });
    }
    connect(CreditMenuItem, &QAction::triggered, this, [this] { CreditMenuItemClick(); });
    connect(Image6, &ImageControl::clicked, this, [this] { Image6Click(); });
    connect(Image8, &ImageControl::clicked, this, [this] { Image8Click(); });
    connect(Label9, &ImageControl::clicked, this, [this] { Label9Click(); });
    connect(Label10, &ImageControl::clicked, this, [this] { Label10Click(); });
    connect(Image17, &ImageControl::clicked, this, [this] { Image17Click(); });
    connect(Image15, &ImageControl::clicked, this, [this] { announcements->DBCtrlGrid2Click(); });
    connect(WebBrowser2, &HtmlView::documentComplete, this,
            [this] { WebBrowser2DocumentComplete(); });
}

// Only x is used. The zone's strip image becomes the tab image, and only the matching panel stays
// visible.
void TForm1::tabMouseDown(Qt::MouseButton, int x, int) {
    // Five zones of 64 pixels; the leftmost pixel column belongs to none.
    if (x < 1 || x > 320) {
        return;
    }
    // Zones map as x = 1..64 to 1, 65..128 to 2, and so on: x = 320 gives 319 / 64 + 1 = 5.
    const int n = (x - 1) / 64 + 1;
    ImageControl* strips[] = {tab_1, tab_2, tab_3, tab_4, tab_5};
    tab->setImage(strips[n - 1]->image());
    // Same order as the strips, so index n - 1 picks both.
    QWidget* panels[] = {panel_yayin, Panel_yayinakisi, panel_duyurular, panel_mesaj,
                         panel_iletisim};
    for (int i = 0; i < 5; ++i) {
        panels[i]->setVisible(i == n - 1);
    }
    // The schedule and announcements refresh on every click on their zone, even when that panel
    // already shows; other handlers may run inside processPendingEvents.
    if (n == 2 || n == 3) {
        // Paint the new panel before the blocking fetch.
        processPendingEvents();
        if (n == 2) {
            schedule->RefreshSchedule();
        } else {
            announcements->RefreshAnnouncements();
        }
    }
}

// A system move is started only for a left or middle press.
void TForm1::Image1MouseDown(Qt::MouseButton button) {
    // The right button opens the credit menu instead; a system move would swallow it.
    if (button == Qt::RightButton) {
        return;
    }
    // An injected move routine takes precedence; without one Qt's system move is used, and nothing
    // happens if the window has no native handle yet.
    if (m_env.startWindowMove) {
        m_env.startWindowMove();
    } else if (QWindow* handle = window()->windowHandle()) {
        handle->startSystemMove();
    }
}

void TForm1::openLink(const QString& address) {
    m_env.shell->open(address);
}

QString TForm1::brandSite() const {
    return QStringLiteral("http://") + QString::fromLatin1(m_env.hosts.web) + '/';
}

void TForm1::CreditMenuItemClick() {
    openLink(QString::fromLatin1(kMakerSite));
}

void TForm1::Image6Click() {
    openLink(brandSite());
}

void TForm1::Image8Click() {
    openLink(QString::fromLatin1(kMapPage));
}

// LinkA and LinkB come from the selected station and are empty when none is selected, so the click
// then does nothing.
void TForm1::Label9Click() {
    if (!LinkA.isEmpty()) {
        openLink(LinkA);
    }
}

void TForm1::Label10Click() {
    if (!LinkB.isEmpty()) {
        openLink(LinkB);
    }
}

}  // namespace velora::ui
