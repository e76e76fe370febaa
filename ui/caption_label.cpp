/*
 * Draws the plain-text caption through the style with mnemonics on, so "&&" shows one "&" and a
 * lone "&" underlines the next character.
 */
#include "ui/caption_label.h"

#include <QPainter>
#include <QStyle>

namespace velora::ui {

CaptionLabel::CaptionLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void CaptionLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    drawFrame(&painter);
    // Keeps the label's own alignment and word wrapping.
    int flags = static_cast<int>(alignment()) | Qt::TextShowMnemonic;
    if (wordWrap()) {
        flags |= Qt::TextWordWrap;
    }
    style()->drawItemText(&painter, contentsRect(), flags, palette(), isEnabled(), text(),
                          foregroundRole());
}

}  // namespace velora::ui
