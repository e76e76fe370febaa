#include "ui/focus_ring.h"

#include <QApplication>
#include <QPainter>

#include "ui/main_window.h"

namespace velora::ui {

namespace {

// The send button's warm red, with a white edge that keeps it seen on dark artwork.
const QColor kRingColour(0xF0, 0x52, 0x3A);
constexpr qreal kRingWidth = 2.5;

QRectF placed(const QWidget* control, const QWidget* window) {
    return QRectF(control->mapTo(window, QPoint()), control->size());
}

QPainterPath roundedPath(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace

FocusRing::FocusRing(TForm1& form) : QFocusFrame(&form), m_form(form) {
    setObjectName(QStringLiteral("focusRing"));
    setGeometry(form.rect());
    hide();
    // Held by the window, which lets it go as soon as it starts going away.
    connect(qApp, &QApplication::focusChanged, &form, [this] { follow(); });
}

void FocusRing::setKeyboardInUse(bool inUse) {
    if (inUse != m_keyboardInUse) {
        m_keyboardInUse = inUse;
        follow();
    }
}

QPainterPath FocusRing::outline() const {
    return isVisible() ? m_outline : QPainterPath();
}

QPainterPath FocusRing::outlineOf(const QWidget* control) const {
    const TForm1& f = m_form;
    const WindowControls& c = f.controls();
    if (control == c.playButton) {
        // Round the circular face the button shows, which is larger than its hotspot.
        const QPointF centre = placed(c.playPicture, &f).center();
        QPainterPath path;
        path.addEllipse(centre, 51.5, 51.5);
        return path;
    }
    if (control == c.volume) {
        // The whole track with its two speaker caps.
        const QRectF caps = placed(c.volumeLeftCap, &f).united(placed(c.volumeRightCap, &f));
        return roundedPath(caps.adjusted(-3, -3, 3, 3), 13);
    }
    if (control == c.tabStrip) {
        const int n = f.currentTab();
        const QRectF strip = placed(c.tabStrip, &f);
        return roundedPath(QRectF(strip.left() + (n - 1) * 64 + 2, strip.top() + 3, 60, 52), 8);
    }
    if (control == c.sendButton) {
        // The pill of the send button, inside its shadow.
        const QRectF button = placed(c.sendButton, &f);
        return roundedPath(QRectF(button.left() + 9, button.top() + 6, 127, 46), 23);
    }
    if (control == c.nameField || control == c.mailField || control == c.messageField) {
        // The white field, which has no frame of its own.
        return roundedPath(placed(control, &f).adjusted(-2, -2, 2, 2), 4);
    }
    if (const auto* list = qobject_cast<const FeedListView*>(control)) {
        // The current row, whose own mark is a thin bar at its left edge.
        const QRect row = list->rowRect(list->currentRow());
        if (row.isEmpty()) {
            return {};
        }
        return roundedPath(
            QRectF(QRect(list->mapTo(&f, row.topLeft()), row.size())).adjusted(1, 1, -1, -1), 4);
    }
    if (qobject_cast<const ImageControl*>(control) != nullptr) {
        return roundedPath(placed(control, &f).adjusted(-1, -1, 1, 1), 7);
    }
    return {};
}

void FocusRing::follow() {
    const QWidget* focus = m_form.focusWidget();
    QPainterPath outline;
    if (m_keyboardInUse && focus != nullptr && focus->isVisibleTo(&m_form)) {
        outline = outlineOf(focus);
    }
    if (outline == m_outline && isVisible() == !outline.isEmpty()) {
        return;
    }
    m_outline = outline;
    setGeometry(m_form.rect());
    setVisible(!outline.isEmpty());
    raise();
    update();
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, kRingWidth + 2));
    painter.drawPath(m_outline);
    painter.setPen(QPen(kRingColour, kRingWidth));
    painter.drawPath(m_outline);
}

}  // namespace velora::ui
