/*
 * Computes a window's first position as a centred, non-negative offset from the desktop's own
 * top-left corner.
 */
#include "ui/window_placement.h"

#include <QtGlobal>

namespace velora::ui {

QPoint centredOnDesktop(const QRect& desktop, const QSize& outer) {
    const int left = qMax(0, (desktop.width() - outer.width()) / 2);
    const int top = qMax(0, (desktop.height() - outer.height()) / 2);
    return desktop.topLeft() + QPoint(left, top);
}

}  // namespace velora::ui
