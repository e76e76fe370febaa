#pragma once
// Where the window goes when it is first shown.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace velora::ui {

// The top-left corner that centres a window of outer size `outer` (frame included) on
// `desktop`, the rectangle bounding all monitors; each offset is raised to 0 when the
// window is larger than the desktop, so its corner never leaves the desktop.
//
// The offsets are taken from the desktop's own corner. Where the primary monitor's
// corner is the origin of screen coordinates and the desktop starts there, that is the
// same as measuring from the primary monitor; but a monitor left of or above the primary
// one, or a window system whose origin is not the primary monitor's corner, would
// otherwise put the window off centre, or partly off the desktop.
QPoint centredOnDesktop(const QRect& desktop, const QSize& outer);

}  // namespace velora::ui
