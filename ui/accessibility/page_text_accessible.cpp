/*
 * Presents a QTextEdit's page to assistive technology as read-only, multi-line, selectable text
 * through Qt's text interface. Offsets a reader passes are clamped to 0..characterCount() and
 * applied to the view's own text cursor, so a selection or caret move made by a reader is the one
 * the view shows. Text is read from the document's raw text with separators and picture
 * placeholders swapped one for one, so an offset into it matches a cursor position. There is only
 * one selection, index 0; any other index is ignored or reads as empty.
 */
#include "ui/accessibility/page_text_accessible.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>

namespace velora::ui::accessibility {

PageTextAccessible::PageTextAccessible(QTextEdit& view)
    : QAccessibleWidget(&view, QAccessible::EditableText) {}

QTextEdit& PageTextAccessible::view() const {
    return *static_cast<QTextEdit*>(widget());
}

QString PageTextAccessible::pageText() const {
    QString text = view().document()->toRawText();
    // One character for one: offsets stay the cursor's.
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            c = QLatin1Char('\n');
        } else if (c == QChar::ObjectReplacementCharacter) {
            c = QLatin1Char(' ');
        }
    }
    return text;
}

int PageTextAccessible::clamped(int offset) const {
    // Out-of-range offsets are pulled to the page's ends: on a 120-character page, -3 becomes 0
    // and 500 becomes 120.
    return std::clamp(offset, 0, characterCount());
}

QAccessible::State PageTextAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

void* PageTextAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TextInterface) {
        // Only the text interface is added here; every other kind is answered by the widget base.
        return static_cast<QAccessibleTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(t);
}

void PageTextAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    const QTextCursor cursor = view().textCursor();
    // Reports the empty range 0..0 both for an index past the single selection and when nothing is
    // selected.
    if (selectionIndex != 0 || !cursor.hasSelection()) {
        *startOffset = *endOffset = 0;
        return;
    }
    *startOffset = cursor.selectionStart();
    *endOffset = cursor.selectionEnd();
}

int PageTextAccessible::selectionCount() const {
    return view().textCursor().hasSelection() ? 1 : 0;
}

void PageTextAccessible::addSelection(int startOffset, int endOffset) {
    // Adding replaces the one selection the view can hold.
    setSelection(0, startOffset, endOffset);
}

void PageTextAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0) {
        QTextCursor cursor = view().textCursor();
        // The cursor is a copy; only setTextCursor makes the view show the change.
        cursor.clearSelection();
        view().setTextCursor(cursor);
    }
}

void PageTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0) {
        return;
    }
    QTextCursor cursor = view().textCursor();
    // Moving to the start and then to the end with KeepAnchor leaves the anchor at startOffset and
    // the caret at endOffset, which may lie before it.
    cursor.setPosition(clamped(startOffset));
    cursor.setPosition(clamped(endOffset), QTextCursor::KeepAnchor);
    view().setTextCursor(cursor);
}

int PageTextAccessible::cursorPosition() const {
    return view().textCursor().position();
}

void PageTextAccessible::setCursorPosition(int position) {
    QTextCursor cursor = view().textCursor();
    cursor.setPosition(clamped(position));
    view().setTextCursor(cursor);
}

QString PageTextAccessible::text(QAccessible::Text t) const {
    return t == QAccessible::Value ? pageText() : QAccessibleWidget::text(t);
}

QString PageTextAccessible::text(int startOffset, int endOffset) const {
    const int start = clamped(startOffset);
    // An end before the start gives an empty string instead of a negative length: (10, 4) becomes
    // 10..10.
    const int end = std::max(start, clamped(endOffset));
    return pageText().mid(start, end - start);
}

int PageTextAccessible::characterCount() const {
    // Counts the raw text that pageText rewrites one character for one, so the count equals
    // pageText's length.
    return static_cast<int>(view().document()->toRawText().size());
}

QRect PageTextAccessible::characterRect(int offset) const {
    QTextCursor cursor(view().document());
    cursor.setPosition(clamped(offset));
    QRect r = view().cursorRect(cursor);
    const QString character = text(offset, offset + 1);
    // cursorRect is a thin caret line, widened here to the character's advance; at least 1 pixel,
    // so the empty character past the page's end still has an area.
    r.setWidth(std::max(1, view().fontMetrics().horizontalAdvance(character)));
    // cursorRect is in viewport coordinates, so its corner is mapped from the viewport to the
    // screen.
    return QRect(view().viewport()->mapToGlobal(r.topLeft()), r.size());
}

int PageTextAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = view().viewport()->mapFromGlobal(point);
    // A point outside the visible viewport reports -1 instead of the nearest character.
    if (!view().viewport()->rect().contains(local)) {
        return -1;
    }
    return view().cursorForPosition(local).position();
}

void PageTextAccessible::scrollToSubstring(int startIndex, int endIndex) {
    // The page scrolls; the cursor stays where the listener left it.
    QTextCursor cursor(view().document());
    cursor.setPosition(clamped(startIndex));
    const QRect start = view().cursorRect(cursor);
    cursor.setPosition(clamped(endIndex));
    const QRect end = view().cursorRect(cursor);
    QScrollBar* bar = view().verticalScrollBar();
    // Scrolls only when the range starts above or ends below the visible area, and then by the
    // start's distance from the viewport top, so the start lands at the top: a start.top() of -80
    // moves the bar up by 80.
    if (start.top() < 0 || end.bottom() > view().viewport()->height()) {
        bar->setValue(bar->value() + start.top());
    }
}

QString PageTextAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    // No attributes: one run over the whole page.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

}  // namespace velora::ui::accessibility
