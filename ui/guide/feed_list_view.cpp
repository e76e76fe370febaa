/*
 * Provides a scrollable one-column list widget over a FeedTable: the table holds the rows and the
 * current row, while the view keeps only its top row m_top and a vertical scroll bar to the right
 * of the rows. Table signals drive the view. A reset or inserted rows resize the scroll range, and
 * a new current row is scrolled into view, repainted, reported to a screen reader and re-emitted.
 * Mouse, keys and wheel change only the table's current row or the scroll bar, and subclasses draw
 * each row's texts through paintRow with drawCellText.
 */
#include "ui/guide/feed_list_view.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace velora::ui {
namespace {
const QColor kSilver(192, 192, 192);
}

QFont cellFont(const QString& family, int pixels, bool bold, bool italic) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

void drawCellText(QPainter& painter, const QRect& row, const QRect& cell, const QString& text,
                  const QFont& font, const QColor& colour, bool wordWrap) {
    if (text.isEmpty()) {
        return;
    }
    painter.setFont(font);
    painter.setPen(colour);
    // Without Qt::TextDontClip the text is cut at the cell.
    const int flags =
        Qt::AlignLeft | Qt::AlignTop | (wordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
    // The cell is moved by the row's top-left: cell (9, 1) in a row starting at y 71 is drawn at
    // (9, 72).
    painter.drawText(cell.translated(row.topLeft()), flags, text);
}

FeedListView::FeedListView(guide::FeedTable& table, int rowHeight, QWidget* parent)
    : QWidget(parent),
      m_table(table),
      m_rowHeight(rowHeight),
      m_scrollBar(new QScrollBar(Qt::Vertical, this)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_scrollBar->setRange(0, 0);
    m_scrollBar->setSingleStep(1);
    // This is reached by dragging, the wheel or page clicks on the bar. For example, top 3 with 5
    // visible moves current row 0 to 3, and the table's change signal then finds that row already
    // in view.
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int top) {
        m_top = top;
        // Scrolling carries the current row along, so it never leaves the view.
        if (m_table.currentRow() >= 0) {
            m_table.setCurrentRow(
                std::clamp(m_table.currentRow(), m_top, m_top + visibleRows() - 1));
        }
        update();
    });
    // A reset starts the view at the top; inserted rows keep the scroll position.
    connect(&m_table, &QAbstractItemModel::modelReset, this, [this] {
        m_top = 0;
        syncScrollRange();
        update();
        reportRowsChanged();
    });
    connect(&m_table, &QAbstractItemModel::rowsInserted, this, [this] {
        syncScrollRange();
        update();
        reportRowsChanged();
    });
    connect(&m_table, &guide::FeedTable::currentRowChanged, this, [this] {
        // The view scrolls first, so the repaint and the reports see the new top row.
        ensureCurrentVisible();
        update();
        reportCurrentRow();
        emit currentRowChanged();
    });
}

void FeedListView::setRowPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

int FeedListView::visibleRows() const {
    // At least one, so a view shorter than a row still keeps one row in its window; 355 / 71 gives
    // 5 and 333 / 37 gives 9.
    return std::max(1, height() / m_rowHeight);
}

int FeedListView::rowAt(QPoint point) const {
    // Negative y must be caught here because integer division rounds toward zero: y -10 over
    // 71-pixel rows would give offset 0. Points over the scroll bar, right of kRowWidth, also give
    // -1.
    if (point.x() < 0 || point.x() >= kRowWidth || point.y() < 0) {
        return -1;
    }
    const int row = m_top + point.y() / m_rowHeight;
    return row < m_table.rowCount() ? row : -1;
}

QRect FeedListView::rowRect(int row) const {
    // Only rows counted by visibleRows qualify; the extra, partly shown row that paintEvent draws
    // gets an empty rectangle.
    if (row < m_top || row >= std::min(m_table.rowCount(), m_top + visibleRows())) {
        return {};
    }
    return QRect(0, (row - m_top) * m_rowHeight, kRowWidth, m_rowHeight);
}

void FeedListView::pressRow(int row) {
    if (row < 0 || row >= m_table.rowCount()) {
        return;
    }
    m_table.setCurrentRow(row);
    emit rowPressed();
}

void FeedListView::reportCurrentRow() {
    const int row = m_table.currentRow();
    // A load in progress makes each row current as it appends it: only the row current
    // once the list shows again is reported.
    if (!QAccessible::isActive() || row < 0 || !updatesEnabled()) {
        return;
    }
    QAccessibleEvent selected(this, QAccessible::Selection);
    selected.setChild(row);
    QAccessible::updateAccessibility(&selected);
    if (hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(row);
        QAccessible::updateAccessibility(&focus);
    }
}

void FeedListView::reportRowsChanged() {
    // Once for a whole load, which appends its rows one by one.
    if (!QAccessible::isActive() || !m_rowsChangeReported) {
        return;
    }
    m_rowsChangeReported = false;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_rowsChangeReported = true;
            QAccessibleEvent reordered(this, QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&reordered);
        },
        Qt::QueuedConnection);
}

void FeedListView::syncScrollRange() {
    // Signals are blocked so the setValue below does not run the valueChanged handler, which would
    // move the current row. For example, 12 rows with 9 visible give a range of 0 to 3.
    const QSignalBlocker block(m_scrollBar);
    m_scrollBar->setRange(0, std::max(0, m_table.rowCount() - visibleRows()));
    m_scrollBar->setPageStep(visibleRows());
    m_top = std::clamp(m_top, 0, m_scrollBar->maximum());
    m_scrollBar->setValue(m_top);
}

void FeedListView::scrollTo(int top) {
    const QSignalBlocker block(m_scrollBar);
    m_top = std::clamp(top, 0, m_scrollBar->maximum());
    m_scrollBar->setValue(m_top);
}

void FeedListView::ensureCurrentVisible() {
    const int current = m_table.currentRow();
    if (current < 0) {
        return;
    }
    if (current < m_top) {
        scrollTo(current);
    } else if (current >= m_top + visibleRows()) {
        // This puts the current row at the bottom: with top 0, 5 visible and current 7, the view
        // scrolls to top 3 and shows rows 3 to 7.
        scrollTo(current - visibleRows() + 1);
    }
}

void FeedListView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kSilver);
    // One more than visibleRows, so a partly shown last row is drawn when the height is not a
    // multiple of the row height.
    const int last = std::min(m_table.rowCount(), m_top + visibleRows() + 1);
    for (int row = m_top; row < last; ++row) {
        const QRect rowRect(0, (row - m_top) * m_rowHeight, kRowWidth, m_rowHeight);
        // save and restore keep each row's clip, font and pen from carrying into the next row.
        painter.save();
        painter.setClipRect(rowRect);
        // The picture leaves the two left pixel columns free: there the row's own
        // colour shows, black for the current row.
        painter.fillRect(rowRect, row == m_table.currentRow() ? QColor(Qt::black) : kSilver);
        if (!m_picture.isNull()) {
            painter.drawImage(rowRect.topLeft() + QPoint(2, 0), m_picture);
        }
        paintRow(painter, row, rowRect);
        painter.restore();
    }
}

void FeedListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const int row = rowAt(event->position().toPoint());
    if (row < 0) {
        return;
    }
    m_table.setCurrentRow(row);
    emit rowPressed();
}

// The target goes to the table unclamped: Up from row 0 asks for -1. Handled keys skip
// QWidget::keyPressEvent, so the event stays accepted and does not reach the parent.
void FeedListView::keyPressEvent(QKeyEvent* event) {
    const int current = m_table.currentRow();
    int target = current;
    switch (event->key()) {
        case Qt::Key_Up:
            target = current - 1;
            break;
        case Qt::Key_Down:
            target = current + 1;
            break;
        case Qt::Key_PageUp:
            target = current - visibleRows();
            break;
        case Qt::Key_PageDown:
            target = current + visibleRows();
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = m_table.rowCount() - 1;
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    m_table.setCurrentRow(target);
}

void FeedListView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // After the list's own focus report, which follows this event: the focus is on
    // the current row.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Focus is checked again because it may have moved before the queued call runs.
            if (hasFocus()) {
                reportCurrentRow();
            }
        },
        Qt::QueuedConnection);
}

void FeedListView::wheelEvent(QWheelEvent* event) {
    // A notch is 120 units of angleDelta; smaller steps, such as 40, truncate to 0 and are
    // dropped. Wheel up lowers the value, and the unblocked valueChanged carries the current row
    // along.
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0) {
        m_scrollBar->setValue(m_scrollBar->value() - notches);
    }
}

void FeedListView::resizeEvent(QResizeEvent*) {
    // The bar takes the width to the right of the rows, 17 pixels at width 321. A new height
    // changes visibleRows, which is why the range is resynced.
    m_scrollBar->setGeometry(kRowWidth, 0, width() - kRowWidth, height());
    syncScrollRange();
}

}  // namespace velora::ui
