#pragma once
// A page the window shows in its HTML view (an announcement's detail), read as
// read-only text: a reader says its text when it takes the focus and moves through it
// by line, word and character. This Qt describes a QTextBrowser as a label without a
// name, of which a reader says "label" and nothing more.
//
// Offsets count the page's characters as its cursor does; a paragraph's end reads as a
// line break and a picture as a space.
//
// Thread: main thread only.

#include <QAccessibleWidget>

class QTextEdit;

namespace velora::ui::accessibility {

class PageTextAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PageTextAccessible(QTextEdit& view);

    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(QAccessible::Text t) const override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    QTextEdit& view() const;
    QString pageText() const;
    int clamped(int offset) const;
};

}  // namespace velora::ui::accessibility
