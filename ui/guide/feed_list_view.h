#pragma once
// The record lists of the feed panels: one column of fixed-height rows painted from a
// FeedTable, the current row marked, a vertical scroll bar that is always shown.
//
// A press of the left button on a row makes that row current, then emits rowPressed()
// (on the press, not the release). The keyboard moves the current row without
// emitting it. The current row is always kept in view.
//
// For a screen reader each row is an item named by rowText(); the list reports the
// current row as selected and, while it has the focus, as focused.
//
// Thread: main thread only.

#include <QImage>
#include <QWidget>

#include "guide/feed_table.h"

class QScrollBar;

namespace velora::ui {

class FeedListView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowWidth = 304;
    static constexpr int kScrollBarWidth = 17;

    FeedListView(guide::FeedTable& table, int rowHeight, QWidget* parent);

    // The row background, drawn at (2, 0) of every row and cut to the row. A null image
    // draws nothing.
    void setRowPicture(const QImage& picture);

    int rowHeight() const { return m_rowHeight; }
    int visibleRows() const;
    int topRow() const { return m_top; }
    QScrollBar* scrollBar() const { return m_scrollBar; }
    // The row at a point of the list; -1 where there is none.
    int rowAt(QPoint point) const;
    // Where `row` shows in the list; empty when it is scrolled out of view.
    QRect rowRect(int row) const;
    int rowCount() const { return m_table.rowCount(); }
    int currentRow() const { return m_table.currentRow(); }
    // What `row` says when read aloud: its texts as the row shows them.
    virtual QString rowText(int row) const = 0;
    // As a press of the left button on `row`.
    void pressRow(int row);

signals:
    void rowPressed();
    // The current row changed (by the keys, a press, scrolling or a load); the list
    // shows it.
    void currentRowChanged();

protected:
    // Draws the texts of `row` into `rect` (the row's rectangle in list coordinates);
    // background and row picture are already there.
    virtual void paintRow(QPainter& painter, int row, const QRect& rect) = 0;
    const guide::FeedTable& table() const { return m_table; }

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncScrollRange();
    void scrollTo(int top);
    void ensureCurrentVisible();
    // Tells a listening reader that the current row changed, or that the rows did.
    void reportCurrentRow();
    void reportRowsChanged();

    guide::FeedTable& m_table;
    int m_rowHeight;
    int m_top = 0;
    QScrollBar* m_scrollBar;
    QImage m_picture;
    bool m_rowsChangeReported = true;
};

// Draws `text` into `cell` (relative to `row`) transparently, cut at the cell's bounds.
void drawCellText(QPainter& painter, const QRect& row, const QRect& cell, const QString& text,
                  const QFont& font, const QColor& colour, bool wordWrap = false);

QFont cellFont(const QString& family, int pixels, bool bold, bool italic);

}  // namespace velora::ui
